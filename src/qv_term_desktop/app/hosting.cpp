/*
 * Supplies the main window with one factory per kind of screen, so the window can create tabs
 * without knowing the concrete view classes. The factories capture the signer, sealer and registry
 * book once and take everything else from the context handed over at each call. Views are returned
 * directly, with no page around them. The home list alone needs extra wiring for revocations and
 * deal sharing.
 */
#include "qv_term_desktop/app/hosting.h"

#include "qv_term_desktop/app/signer_hosting.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "qv_term_desktop/screens/connections/accounts_list_view.h"
#include "qv_term_desktop/screens/connections/connection_wizard.h"
#include "qv_term_desktop/screens/screener/screener_view.h"
#include "qv_term_desktop/screens/share/share_poster_view.h"

namespace qv::app {

namespace {

using screens::common::HostContext;

// The callbacks capture the raw view pointer, which holds because they are stored in that same
// view and go when it goes. The signer and the api are borrowed and must outlive the view.
screens::common::HomeScreen* make_home_list(HostContext& context, signing::Signer* signer)
{
    auto* view = new screens::bindings::HomeListView(context.api, context.view_state, context.parent);
    if (signer) {
        view->revoke_signer = [view, &api = context.api, signer](QList<contracts::BindingDetail> details) {
            return sign_revocations(api, *signer, view, view->status_line(), std::move(details));
        };
    }
    view->can_share = [](const screens::common::PairRow& row) { return screens::share::can_share(row.block); };
    view->on_share_deal = [view](const screens::common::PairRow& row) {
        screens::share::open_deal_poster(row.block, view->data().live_of(row.binding_id), view);
    };
    return view;
}

}  // namespace

// The factories run long after this function returns and keep signer and book as plain pointers,
// so both objects must outlive the factories and the screens made by them. A null signer is passed
// on as it is.
screens::common::ScreenFactories screen_factories(signing::Signer* signer, signing::Sealer sealer,
                                                  signing::RegistryBook* book)
{
    screens::common::ScreenFactories factories;
    factories.home = [signer](HostContext& context) { return make_home_list(context, signer); };
    factories.binding = [signer](HostContext& context) {
        return new screens::binding::StrategyDetailView(&context.api, context.settings, &context.balances, signer);
    };
    factories.form = [signer](HostContext& context) {
        return new screens::binding_form::StrategyFormView(context.api, signer);
    };
    // The tab key reaches the view together with the view state store, so two screener tabs need
    // different keys to be told apart.
    factories.screener = [](HostContext& context, const QString& tab_key) {
        return new screens::screener::ScreenerView(context.api, {}, context.screener, context.view_state, tab_key);
    };
    // Works on the store by key without a view, so the saved state of a tab can be dropped when
    // its screen does not exist. The key must be the one its factory call used.
    factories.forget_screener_state = [](config::JsonStore& store, const QString& tab_key) {
        screens::screener::ScreenerView::forget_state(store, tab_key);
    };
    factories.accounts = [signer](HostContext& context) {
        return new screens::connections::AccountsListView(context.api, signer);
    };
    // The sealer is moved into the closure once, and each call passes it on without moving it out,
    // so a second wizard gets the same sealer as the first.
    factories.wizard = [sealer = std::move(sealer), book](HostContext& context, QWidget* host) {
        return new screens::connections::ConnectionWizard(context.api, host, sealer, book);
    };
    return factories;
}

}  // namespace qv::app
