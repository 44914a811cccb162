#pragma once

// Values fixed when the terminal is built (CMake cache variables QV_GATEWAY_URL and
// QV_BOT_USERNAME), so a private deployment can point its build elsewhere.

#ifndef QV_GATEWAY_URL
#define QV_GATEWAY_URL "https://gateway.quenvale.app"
#endif
#ifndef QV_BOT_USERNAME
#define QV_BOT_USERNAME "QuenvaleVelthornBot"
#endif

namespace qv::config {

// Base address of the service gateway: the default of both service addresses.
inline constexpr const char* GATEWAY_URL = QV_GATEWAY_URL;
// The service's chat bot used for sign-in and referral links.
inline constexpr const char* BOT_USERNAME = QV_BOT_USERNAME;

}  // namespace qv::config
