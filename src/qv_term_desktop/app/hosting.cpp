#include "qv_term_desktop/app/hosting.h"

#include "qv_term_desktop/app/accounts_hosting.h"
#include "qv_term_desktop/app/binding_hosting.h"
#include "qv_term_desktop/app/form_hosting.h"
#include "qv_term_desktop/app/home_hosting.h"
#include "qv_term_desktop/app/screener_hosting.h"

namespace qv::app {

screens::main_window::ScreenFactories screen_factories(signing::Signer* signer, signing::Sealer sealer,
                                                       signing::RegistryBook* book)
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
    factories.screener = [](screens::main_window::HostContext& context, const QString& tab_key) {
        return make_screener_tab(context, tab_key);
    };
    factories.forget_screener_state = [](config::JsonStore& store, const QString& tab_key) {
        forget_screener_tab(store, tab_key);
    };
    factories.accounts = [signer](screens::main_window::HostContext& context) {
        return make_accounts_list(context, signer);
    };
    factories.wizard = [sealer = std::move(sealer), book](screens::main_window::HostContext& context, QWidget* host) {
        return make_connection_wizard(context, host, sealer, book);
    };
    return factories;
}

}  // namespace qv::app
