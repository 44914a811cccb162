// The per-user JSON files: any file content loads as an object (a broken file is moved aside),
// and an update after a load keeps every key the load gave.

#include "fuzz_target.h"
#include "input_file.h"

#include "qv_term_desktop/runtime/config/json_store.h"

#include <QTemporaryDir>

QV_FUZZ_TARGET(json_store)
{
    static QTemporaryDir dir;
    const QString path = qv::fuzz::write_input_file(dir, QStringLiteral("store.json"), input);
    const qv::config::JsonStore store(path);
    const qv::wire::Json loaded = store.load();
    qv::fuzz::check(loaded.is_object(), "a load that is no object");
    store.update({{"fuzz_key", 1}});
    const qv::wire::Json after = store.load();
    qv::fuzz::check(after.is_object() && after.contains("fuzz_key"), "the update was lost");
    for (const auto& [key, value] : loaded.items()) {
        if (key != "fuzz_key") {
            qv::fuzz::check(after.contains(key) && after.at(key) == value, "the update lost a key");
        }
    }
    // What the store writes stays in proportion to what it read.
    qv::fuzz::check(qv::config::JsonStore::serialise(after).size() < qsizetype(64 * input.size() + 4096),
                    "the rewritten file grew out of proportion");
}
