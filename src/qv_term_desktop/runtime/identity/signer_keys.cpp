/*
 * Turns key texts set at build time into lists of at most one signer key, and joins the production
 * and development lists for callers. A text that is set but is not a valid point gives an empty
 * list and an error in the log, so callers see it as no key. Each of these lists is parsed on
 * first use and kept in a function-local static, while the registry trust is checked again at
 * every call.
 */
#include "qv_term_desktop/runtime/identity/signer_keys.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"

#ifndef QV_SIGNER_ENVELOPE_KEY
#define QV_SIGNER_ENVELOPE_KEY ""
#endif
#ifndef QV_SIGNER_RECEIPT_KEY
#define QV_SIGNER_RECEIPT_KEY ""
#endif
#ifndef QV_PACKAGED
#ifndef QV_DEV_SIGNER_ENVELOPE_KEY
#define QV_DEV_SIGNER_ENVELOPE_KEY ""
#endif
#ifndef QV_DEV_SIGNER_RECEIPT_KEY
#define QV_DEV_SIGNER_RECEIPT_KEY ""
#endif
#ifndef QV_DEV_REGISTRY_KEY
#define QV_DEV_REGISTRY_KEY ""
#endif
#ifndef QV_DEV_REGISTRY_DOMAIN
#define QV_DEV_REGISTRY_DOMAIN ""
#endif
#endif

namespace qv::identity {
namespace {

QList<SignerKey> configured(const char* value, const char* what)
{
    const QString text = QString::fromLatin1(value);
    if (text.isEmpty()) {
        return {};
    }
    const QList<SignerKey> key = signer_key_of(text);
    if (key.isEmpty()) {
        // Reached only for a text that is set: an unset key returns above without a log line.
        static const auto log = qv::log::get("qv_term_desktop.identity.signers");
        log->error("Встроенный ключ подписанта ({}) не является точкой P-256 и не используется", what);
    }
    return key;
}

}  // namespace

QList<SignerKey> signer_key_of(const QString& public_b64)
{
    const auto bytes = b64_strict(public_b64);
    const auto point = bytes ? p256_point(*bytes) : std::nullopt;
    if (!point) {
        return {};
    }
    // Both fields come from the decoded point, not from the text passed in.
    return {SignerKey{key_id(*point), b64_text(*point)}};
}

QList<SignerKey> production_envelope()
{
    static const QList<SignerKey> keys = configured(QV_SIGNER_ENVELOPE_KEY, "envelope");
    return keys;
}

QList<SignerKey> production_receipt()
{
    static const QList<SignerKey> keys = configured(QV_SIGNER_RECEIPT_KEY, "receipt");
    return keys;
}

QList<SignerKey> development_envelope()
{
#ifdef QV_PACKAGED
    return {};  // a packaged build carries no development key
#else
    static const QList<SignerKey> keys = configured(QV_DEV_SIGNER_ENVELOPE_KEY, "development envelope");
    return keys;
#endif
}

QList<SignerKey> development_receipt()
{
#ifdef QV_PACKAGED
    return {};
#else
    static const QList<SignerKey> keys = configured(QV_DEV_SIGNER_RECEIPT_KEY, "development receipt");
    return keys;
#endif
}

std::optional<RegistryTrust> development_registry()
{
#ifdef QV_PACKAGED
    return std::nullopt;
#else
    const QByteArray key = QByteArray(QV_DEV_REGISTRY_KEY).trimmed();
    const QByteArray domain(QV_DEV_REGISTRY_DOMAIN);
    // fromHex skips characters that are not hex digits, so length alone proves nothing: 64
    // characters with one 'g' re-encode to a different text. toHex writes lower case, hence
    // toLower.
    const bool hex = key.size() == 64 && QByteArray::fromHex(key).toHex() == key.toLower();
    if (!hex || domain.size() != 25) {
        // Both settings empty means no development registry, which is not logged; one set without
        // the other is.
        if (!key.isEmpty() || !domain.isEmpty()) {
            static const auto log = qv::log::get("qv_term_desktop.identity.signers");
            log->error("Ключ или префикс реестра подписанта разработки заданы неверно и не используются");
        }
        return std::nullopt;
    }
    // The setting holds 25 bytes and the newline added here makes the 26 of the prefix. The domain
    // is not trimmed, so a stray blank counts towards the 25.
    return RegistryTrust{QString::fromLatin1(key), domain + '\n'};
#endif
}

QList<SignerKey> envelope_keys(bool packaged)
{
    // With QV_PACKAGED defined the development list is empty, so even false then gives the
    // production list alone.
    return packaged ? production_envelope() : production_envelope() + development_envelope();
}

QList<SignerKey> envelope_keys()
{
    return envelope_keys(config::is_frozen());
}

QList<SignerKey> receipt_keys(bool packaged)
{
    return packaged ? production_receipt() : production_receipt() + development_receipt();
}

QList<SignerKey> receipt_keys()
{
    return receipt_keys(config::is_frozen());
}

}  // namespace qv::identity
