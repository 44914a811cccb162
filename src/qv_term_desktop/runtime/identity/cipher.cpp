/*
 * Seals and opens byte strings through the platform's data protection and turns its failures into
 * the two exception types that callers tell apart. The factories at the end pair one process-wide
 * protection object with the entropy of a particular store. A cipher can also derive another one
 * from itself, whose entropy depends on an extra key as well.
 */
#include "qv_term_desktop/runtime/identity/cipher.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/identity/bytes.h"

#include <mutex>

namespace qv::identity {
namespace {

// Fixed labels; each stays the same for every write and read of its store.
constexpr const char SESSION_LABEL[] = "qv-term/session-store/tokens/v1";
constexpr const char DEVICE_LABEL[] = "qv-term/device-key/secret/v1";
// The label bytes are hashed into the entropies, so blobs sealed under one spelling no longer open
// with the entropy of another. The checks stop the build when an edit changes a length; sizeof
// counts the closing zero, hence the minus one.
static_assert(sizeof(SESSION_LABEL) - 1 == 31);
static_assert(sizeof(DEVICE_LABEL) - 1 == 28);

const qv::log::Module logger("qv_term_desktop.identity.cipher");

}  // namespace

DpapiCipher::DpapiCipher(std::shared_ptr<const platform::DataProtection> protection, QByteArray entropy,
                         bool legacy_fallback)
    : protection_(std::move(protection)), entropy_(std::move(entropy)), legacy_fallback_(legacy_fallback)
{}

QByteArray DpapiCipher::encrypt(const QByteArray& data) const
{
    // This is a second copy of the secret, so it is wiped on success and in both handlers.
    std::vector<std::uint8_t> plain = to_vector(data);
    try {
        QByteArray out = to_bytes(protection_->protect(plain, to_vector(entropy_)));
        wipe(plain);
        return out;
    } catch (const platform::DataProtectionUnavailable& e) {
        wipe(plain);
        throw ProtectionUnavailable(e.what());
    } catch (const platform::DataProtectionFailed& e) {
        wipe(plain);
        throw CipherError(e.what());
    }
}

QByteArray DpapiCipher::decrypt(const QByteArray& blob) const
{
    const std::vector<std::uint8_t> sealed = to_vector(blob);
    try {
        // The inner try covers only the attempt with the entropy. Its rethrow leaves for the outer
        // handlers, which turn it into CipherError.
        try {
            return to_bytes(protection_->unprotect(sealed, to_vector(entropy_)));
        } catch (const platform::DataProtectionFailed&) {
            // With an empty entropy the second attempt would only repeat the first.
            if (!legacy_fallback_ || entropy_.isEmpty()) {
                throw;
            }
        }
        return to_bytes(protection_->unprotect(sealed, {}));
    } catch (const platform::DataProtectionUnavailable& e) {
        throw ProtectionUnavailable(e.what());
    } catch (const platform::DataProtectionFailed& e) {
        throw CipherError(e.what());
    }
}

std::shared_ptr<const Cipher> DpapiCipher::with_key(const QByteArray& key) const
{
    // The concatenation contains the key, so it is wiped once hashed. The derived cipher has the
    // fallback off, so its decrypt does not retry without the key.
    QByteArray mixed = entropy_ + key;
    QByteArray entropy = sha256(mixed);
    wipe(mixed);
    return std::make_shared<DpapiCipher>(protection_, std::move(entropy), false);
}

const QByteArray& session_store_entropy()
{
    static const QByteArray entropy = sha256(QByteArray(SESSION_LABEL));
    return entropy;
}

const QByteArray& device_key_entropy()
{
    static const QByteArray entropy = sha256(QByteArray(DEVICE_LABEL));
    return entropy;
}

std::shared_ptr<const platform::DataProtection> system_protection()
{
    static std::once_flag once;
    static std::shared_ptr<const platform::DataProtection> protection;
    // Concurrent first callers wait here for a single opening. If the opening throws, the flag
    // stays unset and the next caller tries again.
    std::call_once(once, [] {
        const auto vault = platform::secret_service_vault();
        std::string notice;
        protection = platform::open_data_protection(config::secret_dir().toStdString(), vault.get(), &notice);
        if (!notice.empty()) {
            logger()->warn("Защита данных: {}", notice);
        }
    });
    return protection;
}

std::shared_ptr<DpapiCipher> default_cipher()
{
    return std::make_shared<DpapiCipher>(system_protection(), session_store_entropy(), true);
}

std::shared_ptr<KeyedCipher> device_cipher()
{
    return std::make_shared<DpapiCipher>(system_protection(), device_key_entropy(), false);
}

}  // namespace qv::identity
