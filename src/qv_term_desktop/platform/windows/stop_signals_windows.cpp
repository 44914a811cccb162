#include "qv_term_desktop/platform/stop_signals.h"

// A windowed program gets no console control events (they skip processes that use user32), and
// the end of the session reaches it as WM_QUERYENDSESSION and WM_ENDSESSION through the toolkit:
// there is nothing to watch here.
namespace qv::platform {

int watch_stop_signals()
{
    return -1;
}

std::string take_stop_signal()
{
    return {};
}

void unwatch_stop_signals()
{}

}  // namespace qv::platform
