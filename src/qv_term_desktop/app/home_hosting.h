#pragma once

// The home list of bindings as the main window hosts it.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::app {

screens::main_window::HomeScreen* make_home_list(screens::main_window::HostContext& context);

}  // namespace qv::app
