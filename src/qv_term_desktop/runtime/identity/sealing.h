#pragma once

#include "qv_term_desktop/runtime/identity/device_keys.h"
#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/runtime/identity/instant.h"
#include "qv_term_desktop/runtime/identity/mandate.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace qv::identity {

// A body would have no envelope key to be sealed for (the build carries none for it).
class NoSignerKeys : public std::runtime_error {
public:
    NoSignerKeys() : std::runtime_error("no signer keys") {}
};

// (device public key as base64, signing instant) -> mandate objects to sign.
using MandateBuilder = std::function<QList<JsonValue>(const QString& device_b64, const Instant& at)>;
using KeySource = std::function<QList<SignerKey>()>;
using Clock = std::function<Instant()>;

// The one door through which the device key is used for anything sent: it seals exchange keys
// and device orders, signs mandates, makes the key on first use, binds every use to the
// passcode's tag, batches one action's signatures into one key use, and replaces a key that
// can no longer be opened. Blocking; called from worker threads.
class KeySealing {
public:
    explicit KeySealing(DeviceKeys& device, KeySource default_keys = {}, Clock clock = {});

    QList<QString> seal_all(const QString& passcode, const std::optional<QString>& tag, const QString& exchange,
                            const ExchangeKey& key, const std::optional<QList<SignerKey>>& targets = {});
    QList<QList<QString>> seal_orders(const QString& passcode, const std::optional<QString>& tag,
                                      const QList<JsonValue>& bodies,
                                      const std::optional<QList<std::optional<QList<SignerKey>>>>& targets = {});
    QList<SignedMandate> sign_mandates(const QString& passcode, const std::optional<QString>& tag,
                                       const MandateBuilder& builder);
    DeviceKeys& device() const noexcept { return device_; }

private:
    template <class Work>
    auto using_key(const QString& passcode, const std::optional<QString>& tag, Work&& work);

    DeviceKeys& device_;
    KeySource default_keys_;
    Clock clock_;
};

// The exchange-key body: exchange, api_key, api_secret, passphrase (null when none).
JsonValue exchange_key_body(const QString& exchange, const ExchangeKey& key);

}  // namespace qv::identity
