#include "qv_term_desktop/app/hosting.h"

#include "qv_term_desktop/app/binding_hosting.h"
#include "qv_term_desktop/app/form_hosting.h"
#include "qv_term_desktop/app/home_hosting.h"

namespace qv::app {

screens::main_window::ScreenFactories screen_factories()
{
    // The home list, binding screens, forms, screener and connections join here as they land.
    screens::main_window::ScreenFactories factories;
    factories.home = make_home_list;
    factories.binding = make_binding_screen;
    factories.form = make_binding_form;
    return factories;
}

}  // namespace qv::app
