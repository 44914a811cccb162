#pragma once

// This device's status report, the sealed bodies of pairing and removal, and the service's
// device receipts (verified and read by the signing flows).

#include "qv_term_desktop/wire/model.h"

#include <QList>
#include <QString>

#include <optional>

namespace qv::contracts {

inline constexpr int MAX_DEVICE_KEYS = 64;

// One exchange key held by this device.
struct DeviceKey {
    QString exchange;
    QString key_ref;
    static const wire::Schema<DeviceKey>& schema();
};

// This device's status report; the nonce is hidden in the printed form.
struct DeviceStatusInput {
    QString device;  // the device public key
    QList<DeviceKey> keys;
    QString nonce;
    std::optional<QString> signer;
    static const wire::Schema<DeviceStatusInput>& schema();
};

// The service's answer to a device operation.
struct DeviceReceipt {
    QString receipt;
    static const wire::Schema<DeviceReceipt>& schema();
};

// A sealed body for a signer; hidden in the printed form.
struct SealedInput {
    QString sealed;
    std::optional<QString> signer;
    static const wire::Schema<SealedInput>& schema();
};

}  // namespace qv::contracts
