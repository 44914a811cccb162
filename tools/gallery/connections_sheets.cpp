/*
 * Builds the connections list, the account edit dialog and two steps of the connection wizard from
 * made-up accounts and exchanges. The list and the wizard share one API client, while the edit
 * dialog needs just an account. For the key step the wizard is driven through its own controls, as
 * a user would do it: an exchange and a name are chosen, the wizard moves on, and then the keys
 * and the consent are filled in.
 */
#include "connections_sheets.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/screens/connections/account_edit_dialog.h"
#include "qv_term_desktop/screens/connections/accounts_list_view.h"
#include "qv_term_desktop/screens/connections/connection_wizard.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QCheckBox>
#include <QLineEdit>

namespace qv::gallery {

namespace {

// The sheets are only drawn: the service's address leads nowhere on this machine.
api::CoreApiClient& nowhere()
{
    // Built on first use and kept until the program ends, so a widget returned from here can't
    // outlive its client.
    static api::CoreApiClient client(QStringLiteral("http://127.0.0.1:9"), {}, 1.0);
    return client;
}

contracts::AccountView connection(const char* exchange, const char* label, const char* uid,
                                  std::optional<const char*> taker = std::nullopt)
{
    contracts::AccountView a;
    // A new random id on each call keeps the sample accounts distinct even when their texts are
    // equal.
    a.id = QUuid::createUuid();
    a.exchange = QString::fromLatin1(exchange);
    a.label = QString::fromUtf8(label);
    a.uid = QString::fromLatin1(uid);
    a.has_credential = true;
    // Without a taker fee the field stays unset rather than zero. "Hedge book" is such an account,
    // so the list is drawn with and without a fee.
    if (taker) {
        a.taker_fee_perp = wire::Decimal::from_string(std::string_view(*taker));
    }
    return a;
}

contracts::ExchangeView exchange(const char* code, const char* name, bool passphrase = false)
{
    contracts::ExchangeView e;
    e.code = QString::fromLatin1(code);
    e.name = QString::fromLatin1(name);
    e.enabled = e.perp = e.spot = true;
    e.account_fields = {{QStringLiteral("api_key"), QStringLiteral("API key"), false},
                        {QStringLiteral("api_secret"), QStringLiteral("API secret"), true}};
    // OKX is made with this flag and has three fields to fill in, Bybit has two.
    if (passphrase) {
        e.account_fields.append({QStringLiteral("passphrase"), QStringLiteral("Passphrase"), true});
    }
    return e;
}

std::unique_ptr<screens::connections::ConnectionWizard> wizard(QWidget* host)
{
    auto w = std::make_unique<screens::connections::ConnectionWizard>(nowhere(), host);
    // The exchanges are set before index 0 is picked, which makes Bybit the choice that the key
    // step goes on with.
    w->set_exchanges({exchange("bybit", "Bybit"), exchange("okx", "OKX", true)});
    w->chooser()->setCurrentIndex(0);
    w->name_edit()->setText(QStringLiteral("Main account"));
    return w;
}

// The wizard over a plain host of a window's size.
std::unique_ptr<QWidget> hosted(bool key_step)
{
    auto host = std::make_unique<QWidget>();
    host->resize(1100, 860);
    auto w = wizard(host.get());
    // The host has no layout, so the wizard gets its size by hand.
    w->resize(host->size());
    if (key_step) {
        w->go_next();
        w->toggle_guide();
        // The codes passed to key_editor() are those that exchange() puts into account_fields;
        // Bybit's two fields are both filled.
        w->key_editor(QStringLiteral("api_key"))->setText(QStringLiteral("3kV9aQ"));
        w->key_editor(QStringLiteral("api_secret"))->setText(QStringLiteral("secret"));
        w->consent()->setChecked(true);
    }
    // Without the release the local pointer would delete the wizard on return and leave the host
    // empty.
    w.release();  // owned by the host
    return host;
}

}  // namespace

std::unique_ptr<QWidget> connections_tab_sheet()
{
    auto view = std::make_unique<screens::connections::AccountsListView>(nowhere(), nullptr);
    view->fill({connection("bybit", "Main", "10482231", "0.00055"), connection("okx", "Hedge book", "5521907"),
                connection("gateio", "Spare", "77120011", "0.001")});
    view->resize(820, 360);
    return view;
}

std::unique_ptr<QWidget> connection_edit_sheet()
{
    return std::make_unique<screens::connections::AccountEditDialog>(
        connection("bybit", "Main", "10482231", "0.00055"));
}

std::unique_ptr<QWidget> wizard_exchange_sheet()
{
    return hosted(false);
}

std::unique_ptr<QWidget> wizard_key_sheet()
{
    return hosted(true);
}

}  // namespace qv::gallery
