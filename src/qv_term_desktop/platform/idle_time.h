#pragma once

#include <cstdint>
#include <optional>

// How long the user has not touched the computer, for the idle screen lock.
namespace qv::platform {

// Milliseconds since the last keyboard or pointer input anywhere on the desktop; none where the
// system does not tell (no X11 display, or no screen-saver extension). Windows reads the last
// input tick; X11 asks the screen-saver extension.
std::optional<std::uint64_t> system_idle_ms();

}  // namespace qv::platform
