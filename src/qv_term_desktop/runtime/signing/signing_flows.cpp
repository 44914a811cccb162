/*
 * Runs the signing conversations with the service: signing a saved binding, saving a changed one,
 * and revoking mandates for an archive. Each flow derives the mandate version from the binding
 * copy it holds, has the Signer sign, and sends the result. If the service answers "old_version",
 * the binding is read again and the flow signs once more with the next version; other errors, and
 * a second refusal, go to the caller. The passcode is obtained beforehand and reused for that
 * second attempt, so no flow prompts by itself.
 */
#include "qv_term_desktop/runtime/signing/signing_flows.h"

#include "qv_term_desktop/runtime/api/client.h"

#include <functional>
#include <stdexcept>

namespace qv::signing {

namespace {

bool is_old_version(const api::ApiError& error)
{
    const auto reason = refusal_reason(error);
    return reason && *reason == QLatin1String(REASON_OLD_VERSION);
}

// Runs the attempt; on "old_version" reads the binding again and runs it once more with the
// fresh copy, whatever that raises going to the caller.
async::Task<contracts::BindingDetail>
with_one_retry(api::CoreApiClient& api, contracts::BindingDetail binding,
               std::function<async::Task<contracts::BindingDetail>(contracts::BindingDetail)> attempt)
{
    // Taken before the binding is moved into the first attempt, since the second read needs it.
    const QUuid id = binding.id;
    try {
        co_return co_await attempt(std::move(binding));
    } catch (const api::ApiError& e) {
        if (!is_old_version(e)) {
            throw;
        }
    }
    // Placed after the handler because C++ does not allow co_await inside a catch block.
    contracts::BindingDetail fresh = co_await api.get_strategy(id);
    co_return co_await attempt(std::move(fresh));
}

async::Task<contracts::MandateInput> sign_one(Signer& signer, const QString& passcode, const QUuid& binding_id,
                                              long long version, QList<identity::MandateLeg> legs)
{
    identity::MandateBuilder builder = build(binding_id, version, std::move(legs));
    QList<contracts::MandateInput> signed_ = co_await signer.mandates(passcode, std::move(builder));
    // Guards first() below, which needs a non-empty list, and refuses surplus mandates instead of
    // dropping them.
    if (signed_.size() != 1) {
        throw std::logic_error("one mandate was asked for");
    }
    co_return signed_.first();
}

}  // namespace

async::Task<identity::ReceiptKeys> trust(api::CoreApiClient& api, Signer& signer,
                                         QList<std::optional<QString>> signer_ids)
{
    RegistryPtr registry = co_await signer.registry(api, false);
    bool missing = false;
    for (const auto& id : signer_ids) {
        // A null id names no particular signer and never causes a refresh; a named one does when
        // no registry is held or the held one lacks it. The refresh happens at most once, and a
        // signer still missing afterwards is not an error here.
        if (id && (!registry || !registry->signer(*id))) {
            missing = true;
            break;
        }
    }
    if (missing) {
        // A failed fetch gives back what was held.
        registry = co_await signer.registry(api, true);
    }
    co_return identity::ReceiptKeys{std::move(registry), signer.receipt_keys()};
}

async::Task<contracts::BindingDetail> sign_saved(api::CoreApiClient& api, Signer& signer, QString passcode,
                                                 contracts::BindingDetail saved, Accounts accounts,
                                                 Instruments instruments)
{
    // Captures by reference, which holds because this coroutine's frame stays alive while it
    // awaits the retry helper.
    auto attempt = [&](contracts::BindingDetail binding) -> async::Task<contracts::BindingDetail> {
        QList<identity::MandateLeg> legs = legs_of_detail(binding, accounts, instruments);
        if (legs.isEmpty()) {
            co_return binding;  // nothing to sign
        }
        // The version follows the copy passed in: a binding at 4 is signed as 5, and if the fresh
        // copy is at 7, the second attempt signs 8.
        contracts::MandateInput mandate =
            co_await sign_one(signer, passcode, binding.id, next_version(&binding), std::move(legs));
        co_return co_await api.sign_strategy(binding.id, std::move(mandate));
    };
    co_return co_await with_one_retry(api, std::move(saved), attempt);
}

async::Task<contracts::BindingDetail> save_signed(api::CoreApiClient& api, Signer& signer, QString passcode,
                                                  contracts::BindingDetail current,
                                                  contracts::BindingConfigInput config, Accounts accounts,
                                                  Instruments instruments)
{
    // Built once, since the legs depend on the configuration and not on the binding's version. A
    // MandateGap is thrown here, before anything is signed or sent.
    const QList<identity::MandateLeg> legs = legs_of_config(config, accounts, instruments);
    if (legs.isEmpty()) {
        // Without keyed legs, a mandate left in the configuration must not travel with the update.
        config.mandate.reset();
        co_return co_await api.update_strategy(current.id, std::move(config));
    }
    auto attempt = [&](contracts::BindingDetail binding) -> async::Task<contracts::BindingDetail> {
        contracts::MandateInput mandate = co_await sign_one(signer, passcode, binding.id, next_version(&binding), legs);
        // Each attempt fills its own copy, so the retry starts from the unchanged configuration.
        contracts::BindingConfigInput signed_config = config;
        signed_config.mandate = std::move(mandate);
        co_return co_await api.update_strategy(binding.id, std::move(signed_config));
    };
    co_return co_await with_one_retry(api, std::move(current), attempt);
}

async::Task<QHash<QUuid, contracts::MandateInput>> revokes(Signer& signer, QString passcode,
                                                           QList<contracts::BindingDetail> bindings)
{
    QHash<QUuid, contracts::MandateInput> out;
    // Returns before the signer is asked, so an empty list uses no device key.
    if (bindings.isEmpty()) {
        co_return out;
    }
    QList<identity::MandateBuilder> parts;
    for (const auto& binding : bindings) {
        // An empty leg list is what makes the mandate a revocation; it still takes the next
        // version number.
        parts.append(build(binding.id, next_version(&binding), {}));
    }
    // Joins the builders into one, so that a single device-key use signs all revocations with the
    // same time.
    identity::MandateBuilder builder = [parts](const QString& device_b64, const identity::Instant& at) {
        QList<identity::JsonValue> mandates;
        for (const auto& part : parts) {
            mandates.append(part(device_b64, at));
        }
        return mandates;
    };
    const QList<contracts::MandateInput> signed_ = co_await signer.mandates(passcode, std::move(builder));
    // Results are matched to bindings by position below, so the counts must agree.
    if (signed_.size() != bindings.size()) {
        throw std::logic_error("one revocation per binding was asked for");
    }
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        out.insert(bindings[i].id, signed_[i]);
    }
    co_return out;
}

async::Task<> archive(api::CoreApiClient& api, Signer* signer, std::optional<QString> passcode, QUuid binding_id,
                      std::optional<contracts::MandateInput> revocation)
{
    // Renewal is only for a call that already carried a revocation; without one, or without the
    // passcode or signer, "old_version" goes to the caller.
    const bool can_renew = revocation && passcode && signer;
    try {
        co_await api.archive_strategy(binding_id, std::move(revocation));
        co_return;
    } catch (const api::ApiError& e) {
        if (!can_renew || !is_old_version(e)) {
            throw;
        }
    }
    contracts::BindingDetail fresh = co_await api.get_strategy(binding_id);
    QList<contracts::BindingDetail> one{fresh};
    QHash<QUuid, contracts::MandateInput> renewed = co_await revokes(*signer, *passcode, std::move(one));
    std::optional<contracts::MandateInput> body;
    if (!renewed.isEmpty()) {
        body = renewed.constBegin().value();
    }
    // Outside any try block, so a second refusal ends the flow instead of starting another round.
    co_await api.archive_strategy(binding_id, std::move(body));
}

}  // namespace qv::signing
