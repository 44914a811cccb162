#pragma once

// One binding's screen as the main window hosts it in a binding tab.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::app {

screens::main_window::BindingScreen* make_binding_screen(screens::main_window::HostContext& context);

}  // namespace qv::app
