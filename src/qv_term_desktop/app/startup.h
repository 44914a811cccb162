#pragma once

// Everything before the main loop: the per-user folder, logging, settings and preferences, the Qt
// application with its watchdog and single instance, the style, the account settings, the main
// window with its tray; then the main loop, and after it a pending installer or restart.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/prefs.h"

#include <cstdint>

namespace qv::api {
class CoreApiClient;
}

namespace qv::app {

// Brings the account settings of the profile in line with the service: the local ones are sent
// when they are marked unsent for this profile, else the service's copy is fetched; either reply
// is merged and saved. A refused, failed or unreadable exchange keeps the local preferences.
async::Task<config::DesktopPrefs> sync_account_settings(api::CoreApiClient& api, config::DesktopPrefs prefs,
                                                        const config::JsonStore& store, std::int64_t profile_id);

}  // namespace qv::app
