#include "qv_term_contracts/devices.h"

namespace qv::contracts {

namespace {

constexpr int MAX_SIGNER_ID = 64;

}  // namespace

const wire::Schema<DeviceKey>& DeviceKey::schema()
{
    static const wire::Schema<DeviceKey> s(
        "DeviceKey", wire::field("exchange", &DeviceKey::exchange, wire::REQUIRED, wire::min_len(1), wire::max_len(64)),
        wire::field("key_ref", &DeviceKey::key_ref, wire::REQUIRED, wire::min_len(1), wire::max_len(128)));
    return s;
}

const wire::Schema<DeviceStatusInput>& DeviceStatusInput::schema()
{
    using D = DeviceStatusInput;
    static const wire::Schema<D> s(
        "DeviceStatusInput", wire::field("device", &D::device, wire::REQUIRED, wire::min_len(1), wire::max_len(256)),
        wire::field("keys", &D::keys, wire::OPTIONAL, wire::max_len(MAX_DEVICE_KEYS)),
        wire::field("nonce", &D::nonce, wire::REQUIRED | wire::SECRET, wire::min_len(8), wire::max_len(64)),
        wire::field("signer", &D::signer, wire::OPTIONAL, wire::min_len(1), wire::max_len(MAX_SIGNER_ID)));
    return s;
}

const wire::Schema<DeviceReceipt>& DeviceReceipt::schema()
{
    static const wire::Schema<DeviceReceipt> s("DeviceReceipt",
                                               wire::field("receipt", &DeviceReceipt::receipt, wire::REQUIRED));
    return s;
}

const wire::Schema<SealedInput>& SealedInput::schema()
{
    static const wire::Schema<SealedInput> s(
        "SealedInput",
        wire::field("sealed", &SealedInput::sealed, wire::REQUIRED | wire::SECRET, wire::min_len(1),
                    wire::max_len(16384)),
        wire::field("signer", &SealedInput::signer, wire::OPTIONAL, wire::min_len(1), wire::max_len(MAX_SIGNER_ID)));
    return s;
}

}  // namespace qv::contracts
