#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The TPM as the device key uses it: named P-256 keys authorised by the passcode as PIN.
namespace qv::identity {

inline constexpr const char* TPM_KEY_NAME = "Quenvale Velthorn device key";

// TPM_KEY_NAME, followed by a blank and the data tag when there is one.
QString tpm_key_name(const QString& data_tag);

// Failures are CngError with the system's status.
class Tpm {
public:
    virtual ~Tpm() = default;
    virtual bool available() const = 0;
    virtual QByteArray create(const QString& name, const QString& pin) = 0;
    virtual QList<QByteArray> sign(const QString& name, const QString& pin, const QList<QByteArray>& digests) = 0;
    virtual void change_pin(const QString& name, const QString& old_pin, const QString& new_pin) = 0;
    // True when a key was deleted, false when none had that name ("delete").
    virtual bool remove(const QString& name) = 0;
};

// The computer's own TPM through the platform layer (on Linux: /dev/tpmrm0 when it is usable).
class SystemTpm final : public Tpm {
public:
    bool available() const override;
    QByteArray create(const QString& name, const QString& pin) override;
    QList<QByteArray> sign(const QString& name, const QString& pin, const QList<QByteArray>& digests) override;
    void change_pin(const QString& name, const QString& old_pin, const QString& new_pin) override;
    bool remove(const QString& name) override;
};

}  // namespace qv::identity
