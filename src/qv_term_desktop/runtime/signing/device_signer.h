#pragma once

#include "qv_term_desktop/runtime/identity/device_keys.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/runtime/identity/sealing.h"
#include "qv_term_desktop/runtime/signing/registry_book.h"
#include "qv_term_desktop/runtime/signing/signer.h"

#include <functional>
#include <memory>

namespace qv::signing {

// What the passcode prompt of one purpose ended with: the passcode, or none when it was closed;
// `signed_out` when the prompt's lock-out signed everything out.
struct PromptOutcome {
    std::optional<QString> passcode;
    bool signed_out = false;
};
// Shows the passcode prompt (the confirm dialog over the parent's window) and waits for it.
using PasscodePrompt = std::function<async::Task<PromptOutcome>(QObject* parent, QString purpose)>;
using ReceiptKeySource = std::function<QList<identity::SignerKey>()>;

// The Signer of a signed-in user: the passcode lock's prompt, the device keys through one key
// sealing, and the window's registry book. Every use of the device key runs on a worker thread.
class DeviceSigner final : public Signer {
public:
    struct Options {
        std::function<void()> on_signed_out;  // required: the shell's restart
        ReceiptKeySource receipt_keys;        // default: the keys built into the program
        RegistryBook* registry = nullptr;     // none: no registry is ever held
    };

    DeviceSigner(identity::PasscodeLock& lock, std::shared_ptr<identity::KeySealing> sealing, PasscodePrompt prompt,
                 Options options);

    async::Task<std::optional<QString>> code(QObject* parent, QString purpose) override;
    async::Task<QList<contracts::MandateInput>> mandates(QString passcode, identity::MandateBuilder builder) override;
    async::Task<QList<QList<QString>>> orders(QString passcode, QList<identity::JsonValue> bodies,
                                              std::optional<Targets> targets) override;
    async::Task<std::optional<QString>> device() override;
    QList<identity::SignerKey> receipt_keys() const override;
    async::Task<RegistryPtr> registry(api::CoreApiClient& api, bool refresh) override;
    async::Task<> remember_group(int others) override;
    async::Task<> forget_key() override;

private:
    identity::PasscodeLock& lock_;
    std::shared_ptr<identity::KeySealing> sealing_;
    PasscodePrompt prompt_;
    Options options_;
};

// The device signer of a signed-in session, with its key sealing over the session's device keys
// and the built-in envelope keys. The app builds one per main window.
std::unique_ptr<DeviceSigner> make_device_signer(identity::PasscodeLock& lock, identity::DeviceKeys& keys,
                                                 PasscodePrompt prompt, std::function<void()> on_signed_out,
                                                 RegistryBook* registry);

}  // namespace qv::signing
