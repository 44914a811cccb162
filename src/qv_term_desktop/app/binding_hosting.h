#pragma once

// One binding's screen as the main window hosts it in a binding tab.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::signing {
class Signer;
}

namespace qv::app {

// The sign bar signs through `signer`; without one it is hidden.
screens::main_window::BindingScreen* make_binding_screen(screens::main_window::HostContext& context,
                                                         signing::Signer* signer = nullptr);

}  // namespace qv::app
