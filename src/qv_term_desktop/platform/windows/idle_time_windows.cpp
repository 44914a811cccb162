/*
 * Reports how long the session has gone without user input by subtracting the last input's tick
 * from the current one, or nullopt when the query fails.
 */
#include "qv_term_desktop/platform/idle_time.h"
#include "qv_term_desktop/platform/windows/idle_ticks.h"

#include <windows.h>

namespace qv::platform {

std::optional<std::uint64_t> system_idle_ms()
{
    LASTINPUTINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetLastInputInfo(&info)) {
        return std::nullopt;
    }
    const auto now = static_cast<std::uint32_t>(::GetTickCount());
    return win::ticks_since(now, static_cast<std::uint32_t>(info.dwTime));
}

}  // namespace qv::platform
