#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Protection of small secrets (sign-in tokens, the private half of a software device key) for
// the current user of this computer. A blob made here opens only for the same user and with
// exactly the same entropy; a blob made with one entropy never opens with another.
//
// Windows keeps this in the system's data protection of the user account. On Linux the secret
// is one random 32-byte master key per user, kept in the desktop's Secret Service or, where
// none serves, in an owner-only key file of the secrets folder; each blob is AES-256-GCM under
// a key derived (HKDF-SHA256) from the master key and the entropy, behind a versioned header
// that is bound into the tag.
namespace qv::platform {

using Bytes = std::vector<std::uint8_t>;

// The blob does not open: wrong entropy, another user's or another key's blob, damage.
class DataProtectionFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Protection cannot be used at all right now (the keyring is locked or gone, its key cannot be
// read). It says nothing about the blob: callers never take it for a wrong passcode, a broken
// key or a reason to replace anything.
class DataProtectionUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One user's protection. Immutable once opened; safe to use from any thread; never prompts.
class DataProtection {
public:
    virtual ~DataProtection() = default;
    // `entropy` may be empty (no entropy at all, which is itself distinct from any entropy).
    virtual Bytes protect(const Bytes& data, const Bytes& entropy) const = 0;
    virtual Bytes unprotect(const Bytes& blob, const Bytes& entropy) const = 0;
};

// Where the Linux master key can be kept besides the key file: the desktop's Secret Service.
class MasterKeyVault {
public:
    enum class Status {
        ok,           // done (`read` filled the key)
        not_found,    // the vault works and holds no key of ours
        no_service,   // no vault on this desktop (no Secret Service, no session bus)
        unavailable,  // the vault exists but refused or failed (locked, access denied, timed out)
    };
    virtual ~MasterKeyVault() = default;
    virtual Status read(Bytes& key) = 0;
    virtual Status write(const Bytes& key) = 0;
    // A short description of the last failure, for the log.
    virtual std::string last_error() const = 0;
};

// The desktop's Secret Service (may block while the desktop asks the user to unlock it).
std::unique_ptr<MasterKeyVault> secret_service_vault();

// Opens the user's protection once, at start-up. On Linux `secrets_folder` holds the record
// "protection.json" that says where the master key lives (and holds the key when it lives in
// the file); `vault` may be null to use the key file only. Windows ignores both. Never throws:
// when protection cannot be opened the result fails every call with DataProtectionUnavailable.
// `notice`, when given, receives the reason protection is unavailable, or a note that the key
// file serves (both worth one line in the log), else stays empty.
//
// The master key's home is decided once and kept: a key recorded in the Secret Service is never
// replaced by a new key file when the service is locked or gone (that would make every stored
// secret unreadable); protection is unavailable until the service answers again.
std::shared_ptr<const DataProtection> open_data_protection(const std::string& secrets_folder, MasterKeyVault* vault,
                                                           std::string* notice = nullptr);

}  // namespace qv::platform
