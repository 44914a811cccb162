/*
 * Lets callers tell a refusal without a readable reason (empty text) from a failure with another
 * code (null), so neither is mistaken for the other.
 */
#include "qv_term_desktop/runtime/signing/refusals.h"

namespace qv::signing {

std::optional<QString> reason_of_refusal(const api::ApiError& error, const char* code)
{
    if (error.code() != QLatin1String(code)) {
        return std::nullopt;
    }
    const auto params = error.params();
    const auto reason = params.find("reason");
    if (reason == params.end() || !reason->is_string()) {
        return QString();
    }
    return QString::fromStdString(reason->get<std::string>());
}

}  // namespace qv::signing
