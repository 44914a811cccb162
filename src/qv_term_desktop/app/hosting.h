#pragma once

// The screens this build hosts in the main window's tabs, each adapted to the shape the window
// expects. A kind left out opens a page saying that screen is not in this build.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::app {

screens::main_window::ScreenFactories screen_factories();

}  // namespace qv::app
