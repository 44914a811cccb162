/*
 * Sorts the exceptions of a signing flow by their dynamic type and turns them into text for the
 * screen. The checks build on each other: is_sign_failure() names three types itself and leaves
 * the rest to is_sign_error(). failure_text() goes from the specific to the general, ending in a
 * logged fallback, and its exception_ptr form unpacks the exception and hands it to the reference
 * form. No state is kept between calls.
 */
#include "qv_term_desktop/runtime/signing/signing_texts.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/platform/data_protection.h"
#include "qv_term_desktop/platform/tpm.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/cipher.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/device_errors.h"
#include "qv_term_desktop/runtime/identity/sealing.h"
#include "qv_term_desktop/runtime/identity/secret_file.h"
#include "qv_term_desktop/runtime/signing/signer.h"

#include <system_error>

namespace qv::signing {

namespace {

const qv::log::Module logger("qv_term_desktop.signing.texts");

template <class... E>
bool is_any(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, and it also
    // matches classes derived from E. The fold stops at the first match.
    return (... || (dynamic_cast<const E*>(&error) != nullptr));
}

}  // namespace

QString gap_text(const MandateGap& gap)
{
    if (gap.reason == QLatin1String("limit_required")) {
        return i18n::t(u"sign.gap.limit_required");
    }
    if (gap.reason == QLatin1String("no_key")) {
        return i18n::t(u"sign.gap.no_key");
    }
    if (gap.reason == QLatin1String("no_instrument")) {
        return i18n::t(u"sign.gap.no_instrument");
    }
    // Any other reason falls back to the general signing text, so a new reason still shows
    // something.
    return i18n::t(u"device.err.sign");
}

bool is_sign_error(const std::exception& error)
{
    // std::system_error is a wide net: file stream and filesystem errors derive from it and count
    // as signing errors too.
    return is_any<identity::DeviceKeyError, identity::NoSignerKeys, identity::CngError, identity::ProtectionUnavailable,
                  identity::SecretsUnreadable, identity::CipherError, platform::DataProtectionFailed,
                  platform::DataProtectionUnavailable, platform::TpmFailure, std::system_error>(error);
}

bool is_sign_failure(const std::exception& error)
{
    return is_any<api::ApiError, MandateGap, SignersChanged>(error) || is_sign_error(error);
}

QString failure_text(const std::exception& error)
{
    if (const auto* refusal = dynamic_cast<const api::ApiError*>(&error)) {
        return refusal->detail();
    }
    if (const auto* gap = dynamic_cast<const MandateGap*>(&error)) {
        return gap_text(*gap);
    }
    if (dynamic_cast<const SignersChanged*>(&error)) {
        return i18n::t(u"refusal.device_refused.unknown_signer");
    }
    logger()->warn("Подписание не удалось: {}", error.what());
    return i18n::t(u"device.err.sign");
}

QString failure_text(const std::exception_ptr& error)
{
    try {
        // Rethrowing a null pointer is undefined, so null skips the throw and, like an exception
        // outside std::exception, ends in the general text below.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return failure_text(e);
    } catch (...) {}
    logger()->warn("Подписание не удалось по неизвестной причине");
    return i18n::t(u"device.err.sign");
}

bool no_owner(const std::exception& error)
{
    const auto* refusal = dynamic_cast<const api::ApiError*>(&error);
    if (!refusal) {
        return false;
    }
    const auto reason = refusal_reason(*refusal);
    return reason && *reason == QLatin1String(REASON_NO_OWNER);
}

}  // namespace qv::signing
