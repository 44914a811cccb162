/*
 * Hosts the home list of bindings in a page that the main window handles as a HomeScreen. State
 * frames, connection loss, the screener session and refreshes go down to the view; open, create
 * and archive events come up through the page's hooks. Signing of revocations and sharing of deals
 * are wired here instead, so the view reaches the signer and the poster through callbacks without
 * passing through the window.
 */
#include "qv_term_desktop/app/home_hosting.h"

#include "qv_term_desktop/app/signer_hosting.h"

#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "qv_term_desktop/screens/share/share_poster_view.h"

#include <QVBoxLayout>

namespace qv::app {

namespace {

using screens::bindings::HomeListView;
using screens::main_window::BindingRef;
using screens::main_window::HomeScreen;

// Hands the window's frames and refreshes to the view, and the view's requests to the hooks the
// window sets on this page after building it.
class HomeListPage : public HomeScreen {
public:
    HomeListPage(screens::main_window::HostContext& context, signing::Signer* signer)
        : HomeScreen(context.parent), view_(new HomeListView(context.api, context.view_state, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        // The id and name are passed on as they are. An unset hook means the click does nothing.
        view_->on_open = [this](QUuid id, QString name) {
            if (on_open) {
                on_open(id, name);
            }
        };
        view_->on_open_many = [this](QList<QPair<QUuid, QString>> bindings) {
            if (on_open_many) {
                on_open_many(bindings);
            }
        };
        view_->on_create = [this] {
            if (on_create) {
                on_create();
            }
        };
        view_->on_archive_changed = [this](QList<QUuid> ids) {
            if (on_archive_changed) {
                on_archive_changed(ids);
            }
        };
        // Without a signer the view's callback stays unset, which is how it can tell that there is
        // nothing to sign with.
        if (signer) {
            // Captures the api object and the signer themselves, not the context, so the context
            // may go away after construction. The api and the signer must live as long as
            // archiving can be started from this page.
            view_->revoke_signer = [this, &api = context.api, signer](QList<contracts::BindingDetail> details) {
                return sign_revocations(api, *signer, view_, view_->status_line(), std::move(details));
            };
        }
        // Whether a deal can be shared depends on its row alone, so this captures nothing.
        view_->can_share = [](const screens::deals::PairRow& row) { return screens::share::can_share(row.block); };
        // The live data is looked up by binding id at the moment of sharing, so the poster starts
        // from the latest frame the view holds rather than from values saved with the row.
        view_->on_share_deal = [this](const screens::deals::PairRow& row) {
            screens::share::open_deal_poster(row.block, view_->data().live_of(row.binding_id), view_);
        };
    }

    void apply_snapshot(const api::MergedState& frame) override { view_->apply_snapshot(frame); }
    void connection_lost() override { view_->connection_lost(); }
    void set_screener(screener::ScreenerSession* session) override { view_->set_screener(session); }
    async::Task<> refresh() override { co_await view_->refresh(); }

private:
    HomeListView* view_;
};

}  // namespace

HomeScreen* make_home_list(screens::main_window::HostContext& context, signing::Signer* signer)
{
    return new HomeListPage(context, signer);
}

}  // namespace qv::app
