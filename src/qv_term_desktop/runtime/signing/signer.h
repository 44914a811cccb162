#pragma once

#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"
#include "qv_term_desktop/runtime/identity/registry.h"
#include "qv_term_desktop/runtime/identity/sealing.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qv::api {
class CoreApiClient;
}

namespace qv::signing {

using RegistryPtr = std::shared_ptr<const identity::Registry>;
// Per order body: the envelope keys to seal it for, or null for the keys built into the program.
using Targets = QList<std::optional<QList<identity::SignerKey>>>;

// The service still refuses a named signer as unknown after one registry refresh.
class SignersChanged : public std::runtime_error {
public:
    SignersChanged() : std::runtime_error("the signer set changed twice in a row") {}
};

// Everything that signs goes through this: the passcode prompt for one purpose, mandates,
// device orders, this computer's device key and the keys that verify the signers' receipts.
class Signer {
public:
    virtual ~Signer() = default;

    // The passcode, or null when the prompt was closed or ended in a lock-out. `parent` is the
    // widget the prompt belongs to.
    virtual async::Task<std::optional<QString>> code(QObject* parent, QString purpose) = 0;
    // One device-key use: one signed mandate per object the builder makes, in order.
    virtual async::Task<QList<contracts::MandateInput>> mandates(QString passcode,
                                                                 identity::MandateBuilder builder) = 0;
    // One device-key use: per body one list of envelopes, one per target key.
    virtual async::Task<QList<QList<QString>>> orders(QString passcode, QList<identity::JsonValue> bodies,
                                                      std::optional<Targets> targets) = 0;
    // This computer's device public key in base64, or null without a device key.
    virtual async::Task<std::optional<QString>> device() = 0;
    virtual QList<identity::SignerKey> receipt_keys() const = 0;
    // The signed signer registry, fetched once per run unless `refresh` asks again; null when
    // none is held.
    virtual async::Task<RegistryPtr> registry(api::CoreApiClient& api, bool refresh) = 0;
    virtual async::Task<> remember_group(int others) = 0;
    virtual async::Task<> forget_key() = 0;

    // Told how far a round of requests to the service's signers has gone (answered, total), so
    // that the screen that started it can show progress. Unset: nothing is shown.
    std::function<void(int answered, int total)> on_progress;
};

}  // namespace qv::signing
