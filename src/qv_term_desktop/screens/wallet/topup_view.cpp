/*
 * Runs a wallet top-up in two pages: setup, where method, currency, amount and network are chosen,
 * and pay, which shows the invoice with a countdown. `load` fetches the options and any current
 * invoice, fills the setup page and goes straight to the pay page if that invoice is unpaid.
 * Otherwise `next` checks the input and starts `create`, whose invoice reaches the pay page
 * through the same `show_invoice`. `options_` stays empty until a load succeeds, and `next` does
 * nothing before that. `currency_` and `network_` hold the current choice, and the chips are
 * rebuilt from them.
 */
#include "qv_term_desktop/screens/wallet/topup_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"
#include "qv_term_desktop/screens/account/pay_page.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStringListModel>
#include <QUrl>
#include <QVBoxLayout>

namespace qv::screens::wallet {

namespace parts = qv::dialogs;
using design::METRICS;

namespace {

// A guarded pointer, so it turns null by itself when the dialog is destroyed and a later opening
// doesn't meet a dead one.
QPointer<TopupDialog> open_dialog;

QString method_caption(const rules::TopupMethod& method)
{
    // One method code has a translated caption; others are shown as the code itself.
    return method.code == u"crypto_wallet" ? t(u"topup.method.crypto_wallet") : method.code;
}

}  // namespace

// A maximum of zero or less means no upper limit. The check and both texts below go through this
// function, so they agree on when a limit exists.
std::optional<wire::Decimal> upper_limit(const rules::TopupOptions& options)
{
    if (options.max_amount > wire::Decimal(0)) return options.max_amount;
    return std::nullopt;
}

// Both ends are included. With a minimum of 10 and a maximum of 0, 9.99 is refused, while 10 and
// 1000000 pass.
bool amount_allowed(const wire::Decimal& amount, const rules::TopupOptions& options)
{
    if (amount < options.min_amount) return false;
    const auto upper = upper_limit(options);
    return !upper || amount <= *upper;
}

QString range_text(const rules::TopupOptions& options)
{
    const QString min = account::plain_amount(options.min_amount);
    if (const auto upper = upper_limit(options)) {
        return t(u"topup.amount.range", {{"min", min}, {"max", account::grouped_amount(*upper)}});
    }
    return t(u"topup.amount.range_from", {{"min", min}});
}

QString amount_error(const rules::TopupOptions& options)
{
    const QString min = account::plain_amount(options.min_amount);
    if (const auto upper = upper_limit(options)) {
        return t(u"topup.error.amount", {{"min", min}, {"max", account::grouped_amount(*upper)}});
    }
    return t(u"topup.error.amount_from", {{"min", min}});
}

// The pages and the footer must exist before `go_to`, which switches the stack and shows or hides
// the footer buttons. The address and token are set in the initializer list, ahead of the load
// started at the end.
TopupDialog::TopupDialog(QString base_url, QString token, QWidget* parent, TopupInvoiceFn on_invoice)
    : chrome::ChromeDialog(t(u"topup.title"), parent),
      base_url_(std::move(base_url)),
      token_(std::move(token)),
      on_invoice_(std::move(on_invoice))
{
    setModal(true);
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(METRICS.gap_lg + 8, METRICS.gap_lg, METRICS.gap_lg + 8, METRICS.gap_lg);
    layout->setSpacing(METRICS.gap_md);
    stepper_ = std::make_unique<dialogs::Stepper>(
        QStringList{QStringLiteral("topup.step.setup"), QStringLiteral("topup.step.pay")});
    layout->addLayout(stepper_->layout());
    layout->addWidget(dialogs::divider(body()));
    stack_ = new QStackedWidget(body());
    // The order fixes the page numbers `go_to` uses: setup is 0, pay is 1.
    stack_->addWidget(build_setup_page());
    stack_->addWidget(build_pay_page());
    layout->addWidget(stack_, 1);
    layout->addWidget(build_footer());
    setFixedWidth(CARD_W);
    // One tick a second for the countdown; `go_to` starts and stops it.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TopupDialog::refresh_countdown);
    go_to(0);
    schedule_load();
}

TopupDialog::~TopupDialog() = default;

QWidget* TopupDialog::build_setup_page()
{
    QWidget* page = dialogs::pane(body());
    auto* column = dialogs::column(page, METRICS.gap_lg);
    method_ = new QComboBox(page);
    method_->setMinimumHeight(30);
    column->addWidget(dialogs::field(t(u"topup.method"), method_).pane);

    const account::ChipRow currencies = account::currency_field(t(u"topup.currency"));
    currency_row_ = currencies.row;
    column->addWidget(currencies.field);

    QWidget* amount = dialogs::pane(page);
    auto* amount_column = dialogs::column(amount, 4);
    amount_caption_ = dialogs::label(QString(), 12, QStringLiteral("text_muted"), false, false, amount);
    amount_column->addWidget(amount_caption_);
    amount_ = new QComboBox(amount);
    // Must precede the `lineEdit` and `completer` calls below, as a combo box has neither until it
    // is editable.
    amount_->setEditable(true);
    // A typed amount stays text and is not added to the presets when Enter is pressed.
    amount_->setInsertPolicy(QComboBox::NoInsert);
    amount_->setMinimumHeight(30);
    amount_->lineEdit()->setPlaceholderText(t(u"topup.amount.hint"));
    // Limits what can be typed to the form of an amount. The range is checked later, in `next`,
    // because the limits arrive with the options.
    amount_->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(account::AMOUNT_PATTERN), amount_->lineEdit()));
    amount_->lineEdit()->installEventFilter(this);
    // The completion list offers every preset, whatever is typed.
    amount_->completer()->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    amount_column->addWidget(amount_);
    range_ = dialogs::label(QString(), 11, QStringLiteral("text_faint"), false, false, amount);
    amount_column->addWidget(range_);
    column->addWidget(amount);

    const account::ChipGrid networks = account::network_field(t(u"topup.network"));
    network_grid_ = networks.grid;
    column->addWidget(networks.field);

    error_ = dialogs::label(QString(), 12, QStringLiteral("loss"), false, true, page);
    error_->hide();
    column->addWidget(error_);
    column->addStretch(1);
    return page;
}

QWidget* TopupDialog::build_pay_page()
{
    // The order of these four captions is the order of `pay_.facts`, which `show_invoice` fills by
    // index. Change both together.
    pay_ = account::build_pay_page({{t(u"topup.sum"), t(u"topup.currency"), t(u"topup.network"), t(u"topup.method")},
                                    t(u"topup.expires"),
                                    t(u"topup.address"),
                                    t(u"topup.copy_address"),
                                    t(u"topup.notice")},
                                   body());
    return pay_.page;
}

QWidget* TopupDialog::build_footer()
{
    footer_ = account::build_footer(t(u"topup.support"), t(u"topup.back"), t(u"topup.next"), body());
    connect(footer_.support, &QPushButton::clicked, this, [this] {
        // The support address comes with the options, so the button is hidden below until
        // `apply_loaded_options` finds a non-empty one.
        if (options_) widgets::open_link(QUrl(options_->support_url));
    });
    footer_.show_support(false);
    connect(footer_.back, &QPushButton::clicked, this, &TopupDialog::back);
    connect(footer_.next, &QPushButton::clicked, this, &TopupDialog::next);
    return footer_.pane;
}

bool TopupDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The base class filter runs first and its answer is returned unchanged, so the press still
    // reaches the line edit. The zero timer waits for that, since the press itself would move the
    // cursor and drop the selection. With `this` as context, the call is cancelled if the dialog
    // is gone by then.
    const bool handled = chrome::ChromeDialog::eventFilter(watched, event);
    if (watched == amount_->lineEdit() && event->type() == QEvent::MouseButtonPress) {
        // Select what is there and offer the presets once the press is over.
        QTimer::singleShot(0, this, [this] {
            amount_->lineEdit()->selectAll();
            if (amount_->count() > 0) amount_->showPopup();
        });
    }
    return handled;
}

rules::WalletApiOptions TopupDialog::client_options() const
{
    rules::WalletApiOptions options;
    options.base_url = base_url_;
    options.token = token_;
    return options;
}

int TopupDialog::page_index() const
{
    return stack_->currentIndex();
}

void TopupDialog::showEvent(QShowEvent* event)
{
    chrome::ChromeDialog::showEvent(event);
    // Showing the dialog asks for a load as well as building it. `loading_` is shared by both
    // requests through the helper.
    schedule_load();
}

void TopupDialog::schedule_load()
{
    account::load_once(this, base_url_, loading_, [this]() -> async::Task<> { co_await load(); });
}

async::Task<> TopupDialog::load()
{
    rules::WalletApiClient client(client_options());
    std::optional<rules::TopupOptions> options;
    std::optional<rules::TopupInvoice> current;
    try {
        // Both requests must succeed: a failure of the second drops the options already received,
        // so a load is applied whole or not at all. The error is then shown and the page and any
        // earlier options stay as they were.
        options = co_await client.get_topup_options();
        current = co_await client.get_topup_invoice();
    } catch (const api::ApiError& error) {
        options.reset();
        show_error(error.detail());
    }
    client.aclose();
    if (!options) co_return;
    // Applied before the invoice is shown, because `show_invoice` reads the method box and looks
    // up the network in `options_`.
    apply_options(std::move(*options));
    // An unpaid invoice is resumed on the pay page; a paid or missing one leads to setup.
    if (current && !current->paid) {
        show_invoice(*current);
    } else {
        go_to(0);
    }
}

void TopupDialog::apply_options(rules::TopupOptions options)
{
    options_ = std::move(options);
    apply_loaded_options();
}

void TopupDialog::apply_loaded_options()
{
    method_->clear();
    for (const rules::TopupMethod& method : options_->methods)
        method_->addItem(method_caption(method), QVariant(qlonglong(method.id)));
    amount_->clear();
    for (const std::int64_t preset : options_->presets) amount_->addItem(QString::number(preset));
    // The first item added to an empty combo box becomes current and fills the edit line, so the
    // text is cleared to keep a preset from looking like the user's choice.
    amount_->setEditText(QString());
    footer_.show_support(!options_->support_url.isEmpty());
    rebuild_currency_chips();
}

// Keeps a currency already chosen and takes the first code when there is none; with no networks at
// all it stays empty. The networks depend on the currency, so their chips follow, and then the
// caption that names it.
void TopupDialog::rebuild_currency_chips()
{
    const std::vector<rules::TopupNetwork> all(options_->networks.begin(), options_->networks.end());
    const QStringList codes = account::currency_codes(all);
    if (currency_.isEmpty()) currency_ = codes.value(0);
    account::refill_currency_chips(currency_row_, currency_chips_, codes, currency_,
                                   [this](const QString& code) { choose_currency(code); });
    rebuild_network_chips();
    refresh_amount_caption();
}

void TopupDialog::rebuild_network_chips()
{
    const std::vector<rules::TopupNetwork> all(options_->networks.begin(), options_->networks.end());
    const auto available = account::networks_of(all, currency_);
    // The pick is made among the chosen currency's networks, from the former choice and the
    // default chain name. `network_` may end up empty, which `next` reports as an error.
    network_ = account::pick_network(available, network_, options_->default_chain_short_name);
    account::refill_network_chips<rules::TopupNetwork>(network_grid_, network_chips_, available, network_,
                                                       [this](const rules::TopupNetwork& n) { choose_network(n); });
}

void TopupDialog::choose_currency(const QString& code)
{
    // Checks are set before the early return, so a click on the current currency can't leave its
    // chip unchecked.
    for (const auto& [chip, c] : currency_chips_) chip->setChecked(c == code);
    if (code == currency_) return;
    currency_ = code;
    rebuild_network_chips();
    refresh_amount_caption();
}

void TopupDialog::choose_network(const rules::TopupNetwork& network)
{
    network_ = network;
    account::check_network_chip(network_chips_, network);
}

void TopupDialog::refresh_amount_caption()
{
    amount_caption_->setText(t(u"topup.amount", {{"code", currency_}}));
    // The caption can be refreshed without options, and the range line is then blank.
    range_->setText(options_ ? range_text(*options_) : QString());
}

void TopupDialog::go_to(int page)
{
    stack_->setCurrentIndex(page);
    stepper_->paint(page);
    footer_.back->setVisible(page == 1);
    footer_.next->setVisible(page == 0);
    // The timer runs on the pay page alone, so the setup page costs no ticks.
    if (page == 1) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

void TopupDialog::back()
{
    // Changes the page and nothing else: `invoice_` is kept and the invoice is not cancelled.
    go_to(0);
}

void TopupDialog::show_error(const QString& text)
{
    error_->setText(text);
    error_->show();
}

void TopupDialog::next()
{
    // `busy_` stays set from here until `create` has its answer, so a second click can't order a
    // second invoice.
    if (!options_ || busy_) return;
    const auto amount = account::parse_amount(amount_->currentText());
    // Text that doesn't parse and an amount out of range give the same message, which names the
    // limits.
    if (!amount || !amount_allowed(*amount, *options_)) {
        show_error(amount_error(*options_));
        return;
    }
    if (!network_) {
        show_error(t(u"topup.error.network"));
        return;
    }
    error_->hide();
    busy_ = true;
    footer_.next->setEnabled(false);
    // Copies, because the user can still pick another network while the request is under way, and
    // the invoice must match what was checked here.
    const rules::TopupNetwork network = *network_;
    const wire::Decimal value = *amount;
    async::spawn(this, [this, value, network]() -> async::Task<> { co_await create(value, network); });
}

async::Task<> TopupDialog::create(wire::Decimal amount, rules::TopupNetwork network)
{
    rules::WalletApiClient client(client_options());
    std::optional<rules::TopupInvoice> made;
    try {
        made = co_await client.create_topup_invoice(network.currency_id, network.chain_asset_id, amount);
    } catch (const api::ApiError& error) {
        made.reset();
        show_error(error.detail());
    }
    client.aclose();
    // Released on success and on failure alike, before the early return, so the user can try again
    // after an error. In that case the setup page stays with the message shown.
    busy_ = false;
    footer_.next->setEnabled(true);
    if (!made) co_return;
    show_invoice(*made);
    // Told of invoices made here, after the pay page is up. One resumed by `load` doesn't come
    // this way.
    if (on_invoice_) on_invoice_(*made);
}

void TopupDialog::show_invoice(const rules::TopupInvoice& invoice)
{
    invoice_ = invoice;
    const QString code = invoice.currency_code.value_or(currency_);
    pay_.facts[0]->setText(account::plain_amount(invoice.amount.value_or(wire::Decimal(0))) + QLatin1Char(' ') + code);
    pay_.facts[1]->setText(code);
    pay_.facts[2]->setText(invoice.chain_name.value_or(QString()));
    pay_.facts[3]->setText(method_->currentText());
    pay_.show_address(invoice.address.value_or(QString()),
                      account::contract_line(u"topup.contract", code, invoice.chain_name.value_or(QString()),
                                             invoice.contract_address));
    // The network is set before the chips are rebuilt, since the rebuild hands `network_` on as
    // the former choice. This way the setup page shows the invoice's own currency and network
    // after `back`, even when they were not the ones chosen there.
    if (options_) network_ = account::network_of_invoice(options_->networks, invoice.chain_asset_id, network_);
    if (options_ && invoice.currency_code && !invoice.currency_code->isEmpty()) {
        currency_ = *invoice.currency_code;
        rebuild_currency_chips();
    }
    // Fills in the time at once; the timer's first tick comes a second after `go_to` starts it.
    refresh_countdown();
    go_to(1);
}

void TopupDialog::refresh_countdown()
{
    // Without an invoice, or for one without an expiry, no time is passed on.
    pay_.show_time_left(invoice_.has_value(), invoice_ ? invoice_->expires_at : std::nullopt);
}

TopupDialog* open_topup(const QString& base_url, const QString& token, QWidget* parent, TopupInvoiceFn on_invoice)
{
    return account::open_once(open_dialog,
                              [&] { return new TopupDialog(base_url, token, parent, std::move(on_invoice)); });
}

// Null when no dialog exists.
TopupDialog* open_topup_dialog()
{
    return open_dialog;
}

}  // namespace qv::screens::wallet
