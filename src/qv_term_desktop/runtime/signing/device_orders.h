#pragma once

#include "qv_term_contracts/devices.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"
#include "qv_term_desktop/runtime/signing/signer.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv::api {
class CoreApiClient;
}

// Device orders (pairing, approval, removal) delivered to every signer of the service: one
// passcode, one device-key use per pass of sealing, and the fallbacks for a refused envelope key
// and a changed signer set. Each signer confirms or refuses on its own.
namespace qv::signing {

inline constexpr const char* DEVICE_REFUSED = "device_refused";
inline constexpr const char* REASON_UNKNOWN_KEY = "unknown_key";
inline constexpr const char* REASON_UNKNOWN_SIGNER = "unknown_signer";
inline constexpr const char* REASON_NO_ACCOUNT_KEYS = "no_account_keys";
inline constexpr const char* REASON_NOT_OWNER = "not_owner";
// REASON_NO_OWNER ("no_owner") is shared with the mandate refusals.

// The way to one signer: its id (null: the service's default signer), its envelope keys (null:
// the keys built into the program) and the keys that verify its receipts.
struct Route {
    std::optional<QString> signer;
    std::optional<QList<identity::SignerKey>> envelope;
    QList<identity::SignerKey> receipt;
};

// One signer's answer to an order: the verified receipt, or the refusal, or neither (the receipt
// did not verify).
struct Delivery {
    Route route;
    std::optional<identity::JsonValue> receipt;
    std::optional<api::ApiError> error;
};

// Sends one envelope to one signer.
using OrderCall = std::function<async::Task<contracts::DeviceReceipt>(QString envelope, std::optional<QString> signer)>;
OrderCall pair_request_call(api::CoreApiClient& api);
OrderCall pair_approve_call(api::CoreApiClient& api);
OrderCall device_remove_call(api::CoreApiClient& api);

// The reason of a "device_refused" refusal ("" when it has none that is text); null otherwise.
std::optional<QString> device_reason(const api::ApiError& error);
bool refused_with(const std::optional<api::ApiError>& error, const char* reason);

// Sends the envelopes of one order in turn while the signer answers "unknown_key"; the first
// other answer. Throws std::invalid_argument for no envelopes.
async::Task<contracts::DeviceReceipt> send_order(std::function<async::Task<contracts::DeviceReceipt>(QString)> post,
                                                 QList<QString> envelopes);

// One route per registry signer in its order; without a registry, the default signer over the
// built-in keys.
QList<Route> routes(const identity::Registry* registry, const Signer& signer);

bool idle(const Delivery& delivery);
QList<Delivery> relevant(const QList<Delivery>& deliveries);
int confirmed(const QList<Delivery>& deliveries);
QList<std::optional<QString>> unconfirmed(const QList<Delivery>& deliveries);

// Seals the order for every signer (or those in `only`) and sends it, with one registry refresh
// for signers refused as unknown. Throws SignersChanged, the device-key failures.
async::Task<QList<Delivery>> deliver(api::CoreApiClient& api, Signer& signer, QString passcode,
                                     identity::JsonValue body, OrderCall call, QString op,
                                     std::optional<QList<std::optional<QString>>> only = std::nullopt);

}  // namespace qv::signing
