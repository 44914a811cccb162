#include "qv_term_desktop/app/hosting.h"

namespace qv::app {

screens::main_window::ScreenFactories screen_factories()
{
    // The home list, binding screens, forms, screener and connections join here as they land.
    return {};
}

}  // namespace qv::app
