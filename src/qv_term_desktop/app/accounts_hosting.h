#pragma once

// The Connections tab and the connection wizard as the main window hosts them.

#include "qv_term_desktop/runtime/signing/key_sealer.h"
#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::signing {
class RegistryBook;
class Signer;
}  // namespace qv::signing

namespace qv::app {

// Deletions carry signed key-delete orders through `signer`; without one they are plain.
screens::main_window::AccountsScreen* make_accounts_list(screens::main_window::HostContext& context,
                                                         signing::Signer* signer = nullptr);

// The connection wizard over `host`; without a sealer (static-token mode) keys travel plain.
screens::main_window::WizardOverlay* make_connection_wizard(screens::main_window::HostContext& context, QWidget* host,
                                                            signing::Sealer sealer = {},
                                                            signing::RegistryBook* book = nullptr);

}  // namespace qv::app
