#pragma once

// The binding form as the main window hosts it.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::signing {
class Signer;
}

namespace qv::app {

// The form signs what it saves through `signer`; without one it never signs.
screens::main_window::FormScreen* make_binding_form(screens::main_window::HostContext& context,
                                                    signing::Signer* signer = nullptr);

}  // namespace qv::app
