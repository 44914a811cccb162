/*
 * Hosts the strategy detail view in a page that the main window handles as a BindingScreen. Loads,
 * live spreads and binding updates pass straight down to the view, while its back, edit, title and
 * connections requests rise through the page's hooks. The page keeps no data of its own, so the
 * view holds the whole state of the tab.
 */
#include "qv_term_desktop/app/binding_hosting.h"

#include "qv_term_desktop/screens/binding/strategy_detail_view.h"

#include <QVBoxLayout>

namespace qv::app {

namespace {

using screens::binding::StrategyDetailView;
using screens::main_window::BindingScreen;

// Hands the tab's calls to the view, and the view's requests to the hooks the tab sets on this
// page after building it.
class BindingPage : public BindingScreen {
public:
    BindingPage(screens::main_window::HostContext& context, signing::Signer* signer)
        // Without a signer (static-token mode) the sign bar stays hidden.
        : view_(new StrategyDetailView(&context.api, context.settings, &context.balances, signer, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        // This handler and the three after it capture the page and test its hook at the time of
        // the call, so a request made before the tab has set its hooks is dropped without effect.
        view_->on_back = [this] {
            if (on_back) {
                on_back();
            }
        };
        // The detail is passed on by reference without a copy, so a handler that needs it after
        // returning must make its own.
        view_->on_edit = [this](const contracts::BindingDetail& detail) {
            if (on_edit) {
                on_edit(detail);
            }
        };
        view_->on_title = [this](const QString& name) {
            if (on_title) {
                on_title(name);
            }
        };
        view_->on_connections = [this](const QString& note) {
            if (on_connections) {
                on_connections(note);
            }
        };
    }

    void load(QUuid id) override { view_->load(id); }
    void reload_detail() override { view_->reload_detail(); }
    void deactivate() override { view_->deactivate(); }
    void set_avg_spread_prefs(bool entry, bool exit) override { view_->set_avg_spread_prefs(entry, exit); }
    void apply_live_spreads(const QList<contracts::LiveSpreadView>& rows) override { view_->apply_live_spreads(rows); }
    void apply_binding(const contracts::BindingListView& row) override { view_->apply_binding(row); }

private:
    // Not owning: the page is the view's Qt parent and deletes it.
    StrategyDetailView* view_;
};

}  // namespace

// No parent is given here, so the caller has to put the page into a widget tree or delete it.
BindingScreen* make_binding_screen(screens::main_window::HostContext& context, signing::Signer* signer)
{
    return new BindingPage(context, signer);
}

}  // namespace qv::app
