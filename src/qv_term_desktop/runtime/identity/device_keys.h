#pragma once

#include "qv_term_desktop/runtime/identity/cipher.h"
#include "qv_term_desktop/runtime/identity/device_errors.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/runtime/identity/passcode_rules.h"
#include "qv_term_desktop/runtime/identity/secret_file.h"
#include "qv_term_desktop/runtime/identity/tpm.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace qv::identity {

struct DeviceInfo {
    QString kind;      // "tpm" or "software"
    QByteArray point;  // the 65-byte public point ("public")
    QString public_b64() const;
};

// This computer's device key and its record "device.json": in the TPM with the passcode as
// PIN, or in software sealed by the keyed cipher under a key derived from the passcode, and
// bound to that passcode by its tag. Blocking; called from worker threads, except exists,
// shared, protection and info. One lock serialises every read-modify-write of the record and
// every use of the key.
//
// Protection that cannot be used (ProtectionUnavailable) and a record that cannot be read
// (SecretsUnreadable) pass through as they are: they never make a key "broken", so nobody
// replaces a key that is merely out of reach.
class DeviceKeys final : public DeviceLock {
public:
    DeviceKeys(SecretFile store, std::shared_ptr<const KeyedCipher> cipher, std::shared_ptr<Tpm> tpm, QString tpm_name,
               Kdf kdf = derive_key, ParamsFactory params = new_params);

    std::optional<DeviceInfo> info() const;
    bool exists() const override;
    QString protection() const override;
    bool shared() const override;
    void remember_group(int others);
    DeviceInfo create(const QString& passcode, const QString& tag);
    QList<QByteArray> sign_all(const QString& passcode, const std::optional<QString>& tag,
                               const QList<QByteArray>& messages);
    void change(const QString& old_passcode, const QString& new_passcode, const std::optional<QString>& old_tag,
                const QString& new_tag) override;
    void remove() override;

private:
    struct Record;
    std::optional<Record> record() const;
    Record require(const std::optional<QString>& tag) const;
    QByteArray open_software(const Record& record, const QString& passcode) const;
    wire::Json software_record(const QByteArray& blob, const QByteArray& point, const QString& passcode,
                               const QString& tag) const;
    QByteArray make_tpm_key(const QString& passcode);
    bool tpm_ready() const;

    SecretFile store_;
    std::shared_ptr<const KeyedCipher> cipher_;
    std::shared_ptr<Tpm> tpm_;
    QString tpm_name_;
    Kdf kdf_;
    ParamsFactory params_;
    mutable std::mutex lock_;
};

}  // namespace qv::identity
