#pragma once

// The binding form as the main window hosts it.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::app {

screens::main_window::FormScreen* make_binding_form(screens::main_window::HostContext& context);

}  // namespace qv::app
