/*
 * Connects a window's signer and key sealer to its passcode lock, and signs the revocations needed
 * before bindings are archived. The builder creates the registry book first, because the signer
 * and the sealer both receive a plain pointer to it, and it gives both the same passcode prompt.
 * The revocation coroutine loads the accounts, works out which bindings are signed, asks for the
 * passcode once and returns the signed inputs in a hash.
 */
#include "qv_term_desktop/app/signer_hosting.h"

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/sealing.h"
#include "qv_term_desktop/runtime/signing/sign_state.h"
#include "qv_term_desktop/runtime/signing/signing_flows.h"
#include "qv_term_desktop/runtime/signing/signing_texts.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"

#include <QWidget>

namespace qv::app {

std::unique_ptr<WindowSigner> build_window_signer(identity::PasscodeLock& lock, identity::DeviceKeys& keys,
                                                  const QString& api_url, std::function<void()> restart,
                                                  bool dev_signer_keys)
{
    auto out = std::make_unique<WindowSigner>();
    // A developer's build that asks for the development signer takes its registry, signed by the
    // development key, from a service that is not the production gateway; otherwise only a
    // registry signed by the release key is taken.
    const std::optional<identity::RegistryTrust> trust = signing::registry_trust(dev_signer_keys, api_url);
    // The key and the domain come from one trust value, so they are either both present or both
    // empty and never mixed from two sources.
    out->book = std::make_unique<signing::RegistryBook>(
        config::JsonStore(config::config_dir() + QStringLiteral("/signer_registry.json")), signing::api_host(api_url),
        trust ? std::optional<QString>(trust->public_hex) : std::nullopt,
        trust ? std::optional<QByteArray>(trust->domain) : std::nullopt);
    screens::identity::PasscodePrompt ask = screens::identity::passcode_prompt(lock);
    // Bridges two prompt types: the signing side knows its parent as a QObject, the dialog needs a
    // QWidget. A parent that is not a widget becomes null in the cast.
    signing::PasscodePrompt prompt = [ask](QObject* parent, QString purpose) -> async::Task<signing::PromptOutcome> {
        auto asking = ask(qobject_cast<QWidget*>(parent), std::move(purpose));
        const screens::identity::PasscodePromptResult result = co_await std::move(asking);
        co_return signing::PromptOutcome{result.passcode, result.signed_out};
    };
    // The prompt and the restart callback are needed again for the sealer, so they are moved only
    // there, at their last use. Moving them here would leave the sealer with empty ones.
    out->signer = signing::make_device_signer(lock, keys, prompt, restart, out->book.get());
    // Captures the address by value, since the sealer keeps this function after the caller's
    // string may be gone.
    auto connection_keys = [dev_signer_keys, api_url] {
        return signing::connection_envelope_keys(dev_signer_keys, api_url);
    };
    out->sealer = signing::make_sealer(lock, std::make_shared<identity::KeySealing>(keys, std::move(connection_keys)),
                                       std::move(prompt), std::move(restart), out->book.get());
    return out;
}

// The two empty-looking answers differ: an empty hash means that nothing needs revoking, while no
// value means that the passcode was refused or a step failed. With three bindings of which one is
// unsigned, two are signed; with all three unsigned, the hash is empty and no prompt appears.
async::Task<std::optional<QHash<QUuid, contracts::MandateInput>>>
sign_revocations(api::CoreApiClient& api, signing::Signer& signer, QWidget* parent, widgets::StatusLine* status,
                 QList<contracts::BindingDetail> bindings)
{
    try {
        const QList<contracts::AccountView> accounts = co_await api.accounts();
        // Gathers each signer id once, so that keys are requested in a single call: legs signed by
        // A and B in one binding and by B and C in the next give A, B, C. A binding without a
        // signer list adds nothing.
        QList<std::optional<QString>> wanted;
        for (const auto& binding : bindings) {
            for (const auto& id : signing::leg_signers(binding, accounts).value_or(QList<std::optional<QString>>{})) {
                if (!wanted.contains(id)) {
                    wanted.append(id);
                }
            }
        }
        const identity::ReceiptKeys keys = co_await signing::trust(api, signer, wanted);
        // An unsigned binding has no permission in force: it is archived without a revocation.
        QList<contracts::BindingDetail> in_force;
        for (const auto& binding : bindings) {
            if (signing::state(binding, accounts, keys) != signing::SignState::UNSIGNED) {
                in_force.append(binding);
            }
        }
        // Checked before the prompt, so the user is not asked for a passcode that would sign
        // nothing.
        if (in_force.isEmpty()) {
            co_return QHash<QUuid, contracts::MandateInput>{};
        }
        const QString purpose = QStringLiteral("passcode.confirm.archive");
        std::optional<QString> passcode = co_await signer.code(parent, purpose);
        if (!passcode) {
            if (status) {
                status->flash(i18n::t(u"strategies.archive_cancelled"));
            }
            co_return std::nullopt;
        }
        auto signing_task = signing::revokes(signer, *passcode, std::move(in_force));
        QHash<QUuid, contracts::MandateInput> signed_ = co_await std::move(signing_task);
        co_return signed_;
    } catch (const std::exception& e) {
        // The status line is optional; without one the caller learns of the failure only from the
        // missing value.
        if (status) {
            status->flash(signing::failure_text(e));
        }
    }
    co_return std::nullopt;
}

}  // namespace qv::app
