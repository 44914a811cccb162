#pragma once

// The home list of bindings as the main window hosts it.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::signing {
class Signer;
}

namespace qv::app {

// Archiving signs revocations through `signer`; without one it sends none.
screens::main_window::HomeScreen* make_home_list(screens::main_window::HostContext& context,
                                                 signing::Signer* signer = nullptr);

}  // namespace qv::app
