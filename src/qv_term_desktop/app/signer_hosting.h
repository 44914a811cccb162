#pragma once

// The signed-in window's signer: the device signer over the session's passcode lock and device
// keys, with the window's signer registry book, and the home list's revocations through it.

#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/runtime/signing/device_signer.h"
#include "qv_term_desktop/runtime/signing/key_sealer.h"
#include "qv_term_desktop/runtime/signing/registry_book.h"

#include "qv_term_contracts/strategy.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qv::api {
class CoreApiClient;
}

namespace qv::widgets {
class StatusLine;
}

namespace qv::app {

// One per main window while a user is signed in.
struct WindowSigner {
    std::unique_ptr<signing::RegistryBook> book;
    std::unique_ptr<signing::DeviceSigner> signer;
    // Seals new connections' exchange keys behind the same passcode prompt.
    signing::Sealer sealer;
};

// The registry book of the core service at `api_url` ("signer_registry.json" in the per-user
// folder) and the device signer whose prompts are the passcode confirm dialog; a lock-out in a
// prompt calls `restart`. `dev_signer_keys`: the developer setting that trusts the development
// signer's registry and also seals new exchange keys for the development signer key.
std::unique_ptr<WindowSigner> build_window_signer(identity::PasscodeLock& lock, identity::DeviceKeys& keys,
                                                  const QString& api_url, std::function<void()> restart,
                                                  bool dev_signer_keys = false);

// Signs the revocations of the bindings about to be archived that are not unsigned, after one
// passcode prompt; none when the prompt was closed or signing failed (the status line says why).
async::Task<std::optional<QHash<QUuid, contracts::MandateInput>>>
sign_revocations(api::CoreApiClient& api, signing::Signer& signer, QWidget* parent, widgets::StatusLine* status,
                 QList<contracts::BindingDetail> bindings);

}  // namespace qv::app
