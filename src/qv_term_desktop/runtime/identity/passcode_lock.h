#pragma once

#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/runtime/identity/passcode_rules.h"
#include "qv_term_desktop/runtime/identity/session_store.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace qv::identity {

// The outcome of one passcode check.
struct Attempt {
    bool ok = false;
    int left = MAX_ATTEMPTS;  // attempts left before the lock-out
    bool signed_out = false;  // this attempt triggered the lock-out
};

// The check could not be made at all (the derivation ran out of memory or its worker failed);
// the attempt was given back. Shown as "passcode.err.failed".
class PasscodeCheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device key as the passcode lock sees it (DeviceKeys implements it).
class DeviceLock {
public:
    virtual ~DeviceLock() = default;
    virtual bool exists() const = 0;
    virtual bool shared() const = 0;
    virtual QString protection() const = 0;  // "tpm" or "software"
    // Re-binds the key from the old passcode to the new one; throws DeviceKeyError.
    virtual void change(const QString& old_passcode, const QString& new_passcode, const std::optional<QString>& old_tag,
                        const QString& new_tag) = 0;
    // Removes the key and its record ("delete").
    virtual void remove() = 0;
};

// The gate of every passcode prompt: creating the passcode, checking an attempt with the count
// of failures and the lock-out after the tenth, changing it while re-binding the device key,
// and signing out of everything. Its state lives in the session store. GUI thread; the
// derivations and the device-key change run on worker threads.
class PasscodeLock {
public:
    PasscodeLock(SessionStore& store, DeviceLock* device, Kdf kdf = derive_key, ParamsFactory params = new_params);

    DeviceLock* device() const noexcept { return device_; }
    bool is_set() const;
    std::optional<QString> tag() const;
    bool guards_device() const;
    bool device_shared() const;
    QList<SavedAccount> accounts() const;

    // Throws PasscodeRejected, KdfFailure, ProtectionUnavailable or a storage failure.
    async::Task<void> create(QString passcode);
    // Throws PasscodeCheckFailed or ProtectionUnavailable (the attempt given back either way).
    async::Task<Attempt> attempt(QString passcode);
    async::Task<Attempt> change(QString current, QString next);
    void sign_out();

private:
    async::Task<QByteArray> derive(QString passcode, KdfParams params);
    Attempt lock_out();
    void delete_device_key();

    SessionStore& store_;
    DeviceLock* device_;
    Kdf kdf_;
    ParamsFactory params_;
};

}  // namespace qv::identity
