// The tabs of layout.json: any file gives a list of tabs (malformed entries skipped), and what
// was written reads back the same.

#include "fuzz_target.h"
#include "input_file.h"

#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/screens/main_window/tabs_rules.h"

#include <QTemporaryDir>

QV_FUZZ_TARGET(layout_tabs)
{
    static QTemporaryDir dir;
    const QString path = qv::fuzz::write_input_file(dir, QStringLiteral("layout.json"), input);
    namespace mw = qv::screens::main_window;
    const qv::wire::Json data = qv::config::JsonStore(path).load();
    const auto it = data.find("tabs");
    if (it == data.end()) {
        return;
    }
    // Writing leaves out the tabs with nothing to save; what was written reads back the same.
    const QList<mw::SavedTab> written = mw::tabs_from_json(mw::tabs_to_json(mw::tabs_from_json(*it)));
    qv::fuzz::check(mw::tabs_from_json(mw::tabs_to_json(written)) == written, "the tabs did not read back the same");
}
