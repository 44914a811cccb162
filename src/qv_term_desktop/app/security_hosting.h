#pragma once

// The account-security dialog and the wrong-code banner's freeze as the signed-in window opens
// them from its profile panel.

#include <functional>

namespace qv::api {
class CoreApiClient;
}
namespace qv::identity {
class PasscodeLock;
}
namespace qv::signing {
class Signer;
}
namespace qv::screens::main_window {
class MainWindow;
class ProfilePanel;
}  // namespace qv::screens::main_window

namespace qv::app {

struct SecurityOpeners {
    std::function<void(screens::main_window::ProfilePanel&)> open;
    std::function<void(screens::main_window::ProfilePanel&)> freeze;
};

// `signer` is the window's device signer (none: no computer-group block); `restart` restarts
// the program after a passcode change signed everything out.
SecurityOpeners security_openers(screens::main_window::MainWindow& window, identity::PasscodeLock& lock,
                                 api::CoreApiClient& api, signing::Signer* signer, std::function<void()> restart);

}  // namespace qv::app
