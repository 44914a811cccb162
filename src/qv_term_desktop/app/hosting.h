#pragma once

// The screens this build hosts in the main window's tabs, each adapted to the shape the window
// expects. A kind left out opens a page saying that screen is not in this build.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::signing {
class Signer;
}

namespace qv::app {

// `signer` is the signed-in window's signer; none in static-token mode, where nothing signs.
screens::main_window::ScreenFactories screen_factories(signing::Signer* signer = nullptr);

}  // namespace qv::app
