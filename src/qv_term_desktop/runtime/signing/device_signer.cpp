/*
 * Implements the signer over a passcode prompt, a key sealing and an optional registry book.
 * Callers get the passcode from code() and pass it to mandates() or orders(), which sign or seal
 * on a worker thread. Each piece of worker code holds its own share of the sealing, so the sealing
 * object outlives the work even if the signer is destroyed first.
 */
#include "qv_term_desktop/runtime/signing/device_signer.h"

#include "qv_term_desktop/async/worker.h"
#include "qv_term_desktop/runtime/identity/signer_keys.h"

#include <stdexcept>

namespace qv::signing {

DeviceSigner::DeviceSigner(identity::PasscodeLock& lock, std::shared_ptr<identity::KeySealing> sealing,
                           PasscodePrompt prompt, Options options)
    : lock_(lock), sealing_(std::move(sealing)), prompt_(std::move(prompt)), options_(std::move(options))
{
    // The checks read the members because the parameters have already been moved from. An absent
    // receipt key source is filled in below, so receipt_keys() can call it without a test.
    if (!sealing_ || !prompt_ || !options_.on_signed_out) {
        throw std::invalid_argument("a device signer needs its sealing, prompt and sign-out");
    }
    if (!options_.receipt_keys) {
        options_.receipt_keys = [] { return identity::receipt_keys(); };
    }
}

async::Task<std::optional<QString>> DeviceSigner::code(QObject* parent, QString purpose)
{
    PromptOutcome outcome = co_await prompt_(parent, std::move(purpose));
    // Sign-out is reported only when the prompt gave no passcode; a prompt that was merely closed
    // returns null without it.
    if (!outcome.passcode && outcome.signed_out) {
        options_.on_signed_out();
    }
    co_return outcome.passcode;
}

async::Task<QList<contracts::MandateInput>> DeviceSigner::mandates(QString passcode, identity::MandateBuilder builder)
{
    // The lock's tag is read here, on the calling thread, and the worker gets only the value, so
    // it never touches `lock_`.
    auto work = [sealing = sealing_, passcode, tag = lock_.tag(), builder = std::move(builder)] {
        return sealing->sign_mandates(passcode, tag, builder);
    };
    const QList<identity::SignedMandate> signed_ = co_await async::run_on_worker(std::move(work));
    QList<contracts::MandateInput> out;
    out.reserve(signed_.size());
    for (const auto& mandate : signed_) {
        out.append(contracts::MandateInput{mandate.mandate, mandate.sig});
    }
    co_return out;
}

// The result has one row per body, each with that order's envelopes; callers match the rows to
// their own lists by index.
async::Task<QList<QList<QString>>> DeviceSigner::orders(QString passcode, QList<identity::JsonValue> bodies,
                                                        std::optional<Targets> targets)
{
    auto work = [sealing = sealing_, passcode, tag = lock_.tag(), bodies = std::move(bodies),
                 targets = std::move(targets)] { return sealing->seal_orders(passcode, tag, bodies, targets); };
    co_return co_await async::run_on_worker(std::move(work));
}

// Null means that there is no device key yet; asking does not create one, which is why
// seal_and_send() asks after sealing.
async::Task<std::optional<QString>> DeviceSigner::device()
{
    auto work = [sealing = sealing_]() -> std::optional<QString> {
        const auto info = sealing->device().info();
        return info ? std::optional<QString>(info->public_b64()) : std::nullopt;
    };
    co_return co_await async::run_on_worker(std::move(work));
}

QList<identity::SignerKey> DeviceSigner::receipt_keys() const
{
    return options_.receipt_keys();
}

async::Task<RegistryPtr> DeviceSigner::registry(api::CoreApiClient& api, bool refresh)
{
    // Without a book the result is null, and routes() then falls back to the default signer.
    if (!options_.registry) {
        co_return RegistryPtr();
    }
    if (refresh) {
        co_return co_await options_.registry->refresh(api);
    }
    co_return co_await options_.registry->ensure(api);
}

async::Task<> DeviceSigner::remember_group(int others)
{
    auto work = [sealing = sealing_, others] { sealing->device().remember_group(others); };
    co_await async::run_on_worker(std::move(work));
}

async::Task<> DeviceSigner::forget_key()
{
    auto work = [sealing = sealing_] { sealing->device().remove(); };
    co_await async::run_on_worker(std::move(work));
}

// The lock is kept by reference and the registry book as a plain pointer, so both must outlive the
// returned signer. The empty braces leave the receipt key source to the constructor's default.
std::unique_ptr<DeviceSigner> make_device_signer(identity::PasscodeLock& lock, identity::DeviceKeys& keys,
                                                 PasscodePrompt prompt, std::function<void()> on_signed_out,
                                                 RegistryBook* registry)
{
    auto sealing = std::make_shared<identity::KeySealing>(keys);
    return std::make_unique<DeviceSigner>(lock, std::move(sealing), std::move(prompt),
                                          DeviceSigner::Options{std::move(on_signed_out), {}, registry});
}

}  // namespace qv::signing
