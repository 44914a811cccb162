#pragma once

// The account dialogs the profile panel opens: purchase, gift, top-up, the gift notice and the
// paid announcement.

#include "qv_term_desktop/screens/main_window/profile_view.h"

namespace qv::app {

screens::main_window::AccountDialogs account_dialogs(const QString& bot_username);

}  // namespace qv::app
