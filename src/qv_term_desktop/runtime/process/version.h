#pragma once

namespace qv::process {

// Shown in the window title and the About box, logged at start, compared with the update feed
// and sent to the sign-in service.
inline constexpr const char* APP_VERSION = "2.41.1";

}  // namespace qv::process
