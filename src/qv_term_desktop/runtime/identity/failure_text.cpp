/*
 * Sorts a caught exception by its dynamic type into a translated message for the two storage
 * failures, and returns null for the rest so that the caller can word those itself.
 */
#include "qv_term_desktop/runtime/identity/failure_text.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/cipher.h"
#include "qv_term_desktop/runtime/identity/secret_file.h"

namespace qv::identity {

std::optional<QString> storage_failure_text(const std::exception& error)
{
    if (dynamic_cast<const ProtectionUnavailable*>(&error)) {
        return i18n::t(u"identity.err.protection_unavailable");
    }
    if (const auto* unreadable = dynamic_cast<const SecretsUnreadable*>(&error)) {
        return i18n::t(u"identity.err.secrets_unreadable", {{QStringLiteral("path"), unreadable->path}});
    }
    return std::nullopt;
}

}  // namespace qv::identity
