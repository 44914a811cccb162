#pragma once

// Gives the profile panel's referral, reports and terms entries the dialogs they open.

#include "qv_term_desktop/screens/main_window/profile_view.h"

namespace qv::screens::main_window {
class MainWindow;
}

namespace qv::app {

// The reports dialog keeps its folder in the window's preferences.
void attach_account_dialogs(screens::main_window::ProfilePanel::Hooks& hooks, screens::main_window::MainWindow& window);

}  // namespace qv::app
