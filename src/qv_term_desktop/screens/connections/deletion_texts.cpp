/*
 * Words the outcome of deleting connections: one function explains a single refusal, the other
 * sums up the whole run and quotes just the first error.
 */
#include "qv_term_desktop/screens/connections/deletion_texts.h"

#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

namespace qv::screens::connections {

using i18n::t;

QString delete_error_text(const api::ApiError& error, bool unowned)
{
    if (unowned && error.code() == u"device_refused") {
        // The copy keeps the iterator and end() on one object. A reason that is absent or not a
        // string becomes empty, matches neither case and falls through to the service's own
        // detail.
        const auto params = error.params();
        const auto it = params.find("reason");
        const std::string reason = it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
        if (reason == "open_position") {
            return t(u"accounts.err.unowned_position");
        }
        if (reason == "position_unknown") {
            return t(u"accounts.err.unowned_unknown");
        }
    }
    return error.detail();
}

QString delete_result_text(int deleted, const QStringList& errors)
{
    if (errors.isEmpty()) {
        return t(u"accounts.deleted");
    }
    if (deleted == 0 && errors.size() == 1) {
        return t(u"accounts.err.delete", {{QStringLiteral("exc"), errors.first()}});
    }
    // Two deleted and one refused gives n = 2; none deleted and three refused also ends here, with
    // n = 0.
    return t(u"accounts.deleted_partly", {{QStringLiteral("n"), deleted}, {QStringLiteral("err"), errors.first()}});
}

}  // namespace qv::screens::connections
