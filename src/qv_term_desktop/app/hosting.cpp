#include "qv_term_desktop/app/hosting.h"

#include "qv_term_desktop/app/binding_hosting.h"
#include "qv_term_desktop/app/form_hosting.h"
#include "qv_term_desktop/app/home_hosting.h"

namespace qv::app {

screens::main_window::ScreenFactories screen_factories(signing::Signer* signer)
{
    // The home list, binding screens, forms, screener and connections join here as they land.
    screens::main_window::ScreenFactories factories;
    factories.home = [signer](screens::main_window::HostContext& context) { return make_home_list(context, signer); };
    factories.binding = [signer](screens::main_window::HostContext& context) {
        return make_binding_screen(context, signer);
    };
    factories.form = [signer](screens::main_window::HostContext& context) {
        return make_binding_form(context, signer);
    };
    return factories;
}

}  // namespace qv::app
