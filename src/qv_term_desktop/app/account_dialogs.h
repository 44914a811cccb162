#pragma once

// The account dialogs the profile panel opens: purchase, gift, top-up, the gift notice, the paid
// announcement, the referral balance, the referral terms and the reports.

#include "qv_term_desktop/screens/main_window/profile_view.h"

namespace qv::screens::main_window {
class MainWindow;
}

namespace qv::app {

// The reports dialog keeps its folder in the window's preferences.
screens::main_window::AccountDialogs account_dialogs(const QString& bot_username,
                                                     screens::main_window::MainWindow& window);

}  // namespace qv::app
