/*
 * Wraps the connections list and the connection wizard in page classes that the main window knows
 * by their base types. Calls from the window go down to the wrapped view, and the view's events
 * come back up through hooks that the window sets on the page. The Qt parent link ties each view's
 * life to its page. The wizard page also removes itself once the wizard closes.
 */
#include "qv_term_desktop/app/accounts_hosting.h"

#include "qv_term_desktop/screens/connections/accounts_list_view.h"
#include "qv_term_desktop/screens/connections/connection_wizard.h"

#include <QVBoxLayout>

namespace qv::app {

namespace {

using screens::main_window::AccountsScreen;

class AccountsPage : public AccountsScreen {
public:
    AccountsPage(screens::main_window::HostContext& context, signing::Signer* signer)
        : view_(new connections::AccountsListView(context.api, signer, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        // The page's hook is looked up when the event fires, not copied here, so it can be set
        // after construction, replaced later or left empty.
        view_->on_add = [this] {
            if (on_add) {
                on_add();
            }
        };
    }

    async::Task<> refresh() override { co_await view_->refresh(); }
    void show_note(const QString& text) override { view_->show_note(text); }

private:
    connections::AccountsListView* view_;
};

// The wizard fills this overlay, which the window places over its central area.
class WizardPage : public screens::main_window::WizardOverlay {
public:
    WizardPage(api::CoreApiClient& api, QWidget* host, signing::Sealer sealer, signing::RegistryBook* book)
        : WizardOverlay(host), wizard_(new connections::ConnectionWizard(api, this, std::move(sealer), book))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(wizard_);
        // Focus given to the overlay goes on to the wizard, so keyboard input does not stop at the
        // empty wrapper.
        setFocusProxy(wizard_);
        wizard_->on_saved = [this] {
            if (on_saved) {
                on_saved();
            }
        };
        // Hides first, so the overlay is out of sight when the window's handler runs. That handler
        // must not delete the page, because deleteLater() is still called on it. Deletion is
        // deferred since this code runs inside a call from the wizard, a child that would be
        // destroyed along with the page.
        wizard_->on_closed = [this] {
            hide();
            if (on_closed) {
                on_closed();
            }
            deleteLater();
        };
    }

    async::Task<> refresh() override { co_await wizard_->refresh(); }
    void focus_first() override { wizard_->focus_first(); }

private:
    connections::ConnectionWizard* wizard_;
};

}  // namespace

screens::main_window::WizardOverlay* make_connection_wizard(screens::main_window::HostContext& context, QWidget* host,
                                                            signing::Sealer sealer, signing::RegistryBook* book)
{
    return new WizardPage(context.api, host, std::move(sealer), book);
}

AccountsScreen* make_accounts_list(screens::main_window::HostContext& context, signing::Signer* signer)
{
    return new AccountsPage(context, signer);
}

}  // namespace qv::app
