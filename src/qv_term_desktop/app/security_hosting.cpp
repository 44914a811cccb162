/*
 * Builds two callbacks that take the profile panel they act for. One gathers the hooks and the
 * account client for the security dialog at the moment it is opened; the other freezes the account
 * in a background task and puts the resulting summary into the panel's hub. They refer to the
 * window, the lock and the API client without owning them, so these must outlive the callbacks.
 */
#include "qv_term_desktop/app/security_hosting.h"

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/account/account_hub.h"
#include "qv_term_desktop/screens/identity/passcode_texts.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"
#include "qv_term_desktop/screens/main_window/profile_view.h"
#include "qv_term_desktop/screens/security/freeze_dialog.h"
#include "qv_term_desktop/screens/security/security_dialog.h"

#include <QPointer>

namespace qv::app {

namespace {

using screens::main_window::MainWindow;
using screens::main_window::ProfilePanel;

async::Task<QString> change_passcode(identity::PasscodeLock& lock, QWidget* parent)
{
    auto* dialog = new screens::identity::PasscodeChangeDialog(lock, parent);
    // The dialog can be destroyed together with its parent while run is awaited; the guarded
    // pointer then reads null and the deletion is skipped.
    QPointer<screens::identity::PasscodeChangeDialog> guard(dialog);
    const QString outcome = co_await dialog->run();
    if (guard) {
        guard->deleteLater();
    }
    co_return outcome;
}

}  // namespace

SecurityOpeners security_openers(MainWindow& window, identity::PasscodeLock& lock, api::CoreApiClient& api,
                                 signing::Signer* signer, std::function<void()> restart)
{
    SecurityOpeners out;
    out.open = [&window, &lock, &api, signer, restart](ProfilePanel& panel) {
        screens::security::SecurityHooks hooks;
        hooks.idle_minutes = [&window] { return int(window.prefs().lock_idle_minutes); };
        hooks.on_idle_minutes = [&window](int minutes) { window.set_idle_minutes(minutes); };
        hooks.on_signed_out = restart;
        hooks.change_passcode = [&lock](QWidget* parent) { return change_passcode(lock, parent); };
        if (signer) {
            hooks.devices = screens::security::DevicesHooks{&api, signer,
                                                            [&window](QString note) { window.show_connections(note); }};
        }
        AccountHub& hub = panel.hub();
        screens::security::ClientFactory factory;
        screens::security::SummarySource* source = nullptr;
        // Without a live hub the factory and the source both stay empty, and the dialog opens with
        // just the lock and the hooks.
        if (hub.live()) {
            factory = [&hub] { return hub.security_client(); };
            source = &hub.security;
        }
        screens::security::open_security(&lock, std::move(hooks), &panel, std::move(factory), source);
    };
    out.freeze = [&window](ProfilePanel& panel) {
        // The task can outlast the panel, so it holds a guarded pointer and tests it before each
        // use of the hub.
        QPointer<ProfilePanel> holder(&panel);
        async::spawn(&window, [&window, holder]() -> async::Task<> {
            if (!holder) {
                co_return;
            }
            std::unique_ptr<qv::account::SecurityApiClient> client = holder->hub().security_client();
            if (!client) {
                co_return;
            }
            std::optional<qv::account::SecuritySummary> frozen;
            try {
                frozen = co_await screens::security::freeze_account(&window, *client);
            } catch (...) {
                // The client is closed on both ways out, after a failure as well as after a normal
                // answer, and the failure then leaves the task unchanged.
                client->aclose();
                throw;
            }
            client->aclose();
            // No summary means there is nothing to store. The panel is tested again because it may
            // have gone while the freeze was awaited.
            if (frozen && holder) {
                holder->hub().security.put(std::move(*frozen));
            }
        });
    };
    return out;
}

}  // namespace qv::app
