#pragma once

// The screener tab as the main window hosts it.

#include "qv_term_desktop/screens/main_window/hosted.h"

namespace qv::app {

screens::main_window::ScreenerScreen* make_screener_tab(screens::main_window::HostContext& context,
                                                        const QString& tab_key);
// Removes a closed tab's keys from the view-state file.
void forget_screener_tab(config::JsonStore& store, const QString& tab_key);

}  // namespace qv::app
