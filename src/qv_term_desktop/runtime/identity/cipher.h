#pragma once

#include "qv_term_desktop/platform/data_protection.h"

#include <QByteArray>

#include <memory>
#include <stdexcept>

// The data-protection cipher that the session store and the device-key store are written
// against: protection of the current user with an application-chosen entropy, and a keyed
// layer that binds a blob to a passcode-derived key as well.
namespace qv::identity {

// The blob does not open (or could not be made): callers skip the row or report the key as
// broken. Its text is internal and never shown.
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Protection cannot be used right now (keyring locked or gone). Never a wrong passcode, never a
// broken key: nothing is counted, marked or replaced on it, and the user is told.
class ProtectionUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Cipher {
public:
    virtual ~Cipher() = default;
    virtual QByteArray encrypt(const QByteArray& data) const = 0;
    virtual QByteArray decrypt(const QByteArray& blob) const = 0;
};

class KeyedCipher : public Cipher {
public:
    // A new cipher whose blobs open only with this cipher's entropy and `key` together.
    virtual std::shared_ptr<const Cipher> with_key(const QByteArray& key) const = 0;
};

class DpapiCipher final : public KeyedCipher {
public:
    DpapiCipher(std::shared_ptr<const platform::DataProtection> protection, QByteArray entropy, bool legacy_fallback);

    QByteArray encrypt(const QByteArray& data) const override;
    // With `legacy_fallback`, a blob that does not open with the entropy is tried without.
    QByteArray decrypt(const QByteArray& blob) const override;
    // Entropy SHA-256(this entropy ‖ key), never falling back.
    std::shared_ptr<const Cipher> with_key(const QByteArray& key) const override;

    const QByteArray& entropy() const noexcept { return entropy_; }
    bool legacy_fallback() const noexcept { return legacy_fallback_; }

private:
    std::shared_ptr<const platform::DataProtection> protection_;
    QByteArray entropy_;
    bool legacy_fallback_;
};

// 32-byte entropies of the two stores (SHA-256 of fixed labels of 31 and 28 characters).
const QByteArray& session_store_entropy();
const QByteArray& device_key_entropy();

// The process's protection, opened once from the secrets folder on first use (the desktop's
// Secret Service, else the owner-only key file; the choice is logged once).
std::shared_ptr<const platform::DataProtection> system_protection();

// The session store's cipher: session-store entropy, legacy fallback on.
std::shared_ptr<DpapiCipher> default_cipher();
// The device-key store's cipher: device-key entropy, no fallback; used only through with_key.
std::shared_ptr<KeyedCipher> device_cipher();

}  // namespace qv::identity
