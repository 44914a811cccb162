#include "qv_term_desktop/screens/wallet/topup_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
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

namespace parts = widgets::parts;
using account::drop_widget;
using account::fact_row;
using account::fact_value;
using account::info_glyph;
using design::METRICS;

namespace {

QPointer<TopupDialog> open_dialog;

QString method_caption(const rules::TopupMethod& method)
{
    return method.code == u"crypto_wallet" ? t(u"topup.method.crypto_wallet") : method.code;
}

}  // namespace

std::optional<wire::Decimal> upper_limit(const rules::TopupOptions& options)
{
    if (options.max_amount > wire::Decimal(0)) return options.max_amount;
    return std::nullopt;
}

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

TopupDialog::TopupDialog(QString base_url, QString token, QWidget* parent, TopupInvoiceFn on_invoice)
    : shell::ChromeDialog(t(u"topup.title"), parent),
      base_url_(std::move(base_url)),
      token_(std::move(token)),
      on_invoice_(std::move(on_invoice))
{
    setModal(true);
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(METRICS.gap_lg + 8, METRICS.gap_lg, METRICS.gap_lg + 8, METRICS.gap_lg);
    layout->setSpacing(METRICS.gap_md);
    stepper_ = std::make_unique<parts::Stepper>(
        QStringList{QStringLiteral("topup.step.setup"), QStringLiteral("topup.step.pay")});
    layout->addLayout(stepper_->layout());
    layout->addWidget(parts::divider(body()));
    stack_ = new QStackedWidget(body());
    stack_->addWidget(build_setup_page());
    stack_->addWidget(build_pay_page());
    layout->addWidget(stack_, 1);
    layout->addWidget(build_footer());
    setFixedWidth(CARD_W);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TopupDialog::refresh_countdown);
    go_to(0);
    schedule_load();
}

TopupDialog::~TopupDialog() = default;

QWidget* TopupDialog::build_setup_page()
{
    QWidget* page = parts::pane(body());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(METRICS.gap_lg);
    method_ = new QComboBox(page);
    method_->setMinimumHeight(30);
    column->addWidget(parts::field(t(u"topup.method"), method_).pane);

    QWidget* currencies = parts::pane();
    currency_row_ = new QHBoxLayout(currencies);
    currency_row_->setContentsMargins(0, 0, 0, 0);
    currency_row_->setSpacing(METRICS.gap_sm);
    currency_row_->addStretch(1);
    column->addWidget(parts::field(t(u"topup.currency"), currencies).pane);

    QWidget* amount = parts::pane(page);
    auto* amount_column = new QVBoxLayout(amount);
    amount_column->setContentsMargins(0, 0, 0, 0);
    amount_column->setSpacing(4);
    amount_caption_ = parts::label(QString(), 12, QStringLiteral("text_muted"), false, false, amount);
    amount_column->addWidget(amount_caption_);
    amount_ = new QComboBox(amount);
    amount_->setEditable(true);
    amount_->setInsertPolicy(QComboBox::NoInsert);
    amount_->setMinimumHeight(30);
    amount_->lineEdit()->setPlaceholderText(t(u"topup.amount.hint"));
    amount_->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(account::AMOUNT_PATTERN), amount_->lineEdit()));
    amount_->lineEdit()->installEventFilter(this);
    // The completion list offers every preset, whatever is typed.
    amount_->completer()->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    amount_column->addWidget(amount_);
    range_ = parts::label(QString(), 11, QStringLiteral("text_faint"), false, false, amount);
    amount_column->addWidget(range_);
    column->addWidget(amount);

    QWidget* networks = parts::pane();
    network_grid_ = new QGridLayout(networks);
    network_grid_->setContentsMargins(0, 0, 0, 0);
    network_grid_->setSpacing(METRICS.gap_sm);
    column->addWidget(parts::field(t(u"topup.network"), networks).pane);

    error_ = parts::label(QString(), 12, QStringLiteral("loss"), false, true, page);
    error_->hide();
    column->addWidget(error_);
    column->addStretch(1);
    return page;
}

QWidget* TopupDialog::build_pay_page()
{
    QWidget* page = parts::pane(body());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(METRICS.gap_md);
    auto* row = new QHBoxLayout();
    row->setSpacing(METRICS.gap_lg);
    qr_ = new QLabel(page);
    qr_->setFixedSize(parts::QR_SIDE, parts::QR_SIDE);
    qr_->setStyleSheet(QStringLiteral("QLabel { background: #FFFFFF; border-radius: 6px; }"));
    row->addWidget(qr_, 0, Qt::AlignTop);
    auto* facts = new QVBoxLayout();
    facts->setSpacing(METRICS.gap_sm);
    sum_ = fact_value(14, true, page);
    pay_currency_ = fact_value(13, false, page);
    pay_network_ = fact_value(13, false, page);
    pay_method_ = fact_value(13, false, page);
    facts->addLayout(fact_row(t(u"topup.sum"), sum_));
    facts->addLayout(fact_row(t(u"topup.currency"), pay_currency_));
    facts->addLayout(fact_row(t(u"topup.network"), pay_network_));
    facts->addLayout(fact_row(t(u"topup.method"), pay_method_));
    countdown_ = parts::label(QStringLiteral("--:--"), 16, QStringLiteral("warn"), true);
    countdown_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    facts->addLayout(fact_row(t(u"topup.expires"), countdown_));
    facts->addStretch(1);
    row->addLayout(facts, 1);
    column->addLayout(row);
    address_ = new account::AddressBox(t(u"topup.address"), t(u"topup.copy_address"), page);
    column->addWidget(address_);
    auto* notice = new QHBoxLayout();
    notice->addWidget(info_glyph(page), 0, Qt::AlignTop);
    notice->addWidget(parts::label(t(u"topup.notice"), 12, QStringLiteral("text_muted"), false, true, page), 1);
    column->addLayout(notice);
    column->addStretch(1);
    return page;
}

QWidget* TopupDialog::build_footer()
{
    QWidget* footer = parts::pane(body());
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(METRICS.gap_sm);
    support_glyph_ = info_glyph(footer);
    support_ = new QPushButton(t(u"topup.support"), footer);
    support_->setFlat(true);
    support_->setCursor(Qt::PointingHandCursor);
    const design::Palette& c = design::colors();
    support_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }"
                                           "QPushButton:hover { color: %2; }")
                                .arg(c.info, c.text));
    connect(support_, &QPushButton::clicked, this, [this] {
        if (options_) widgets::open_link(QUrl(options_->support_url));
    });
    support_glyph_->hide();
    support_->hide();
    row->addWidget(support_glyph_);
    row->addWidget(support_);
    row->addStretch(1);
    back_ = new QPushButton(t(u"topup.back"), footer);
    back_->setMinimumHeight(32);
    connect(back_, &QPushButton::clicked, this, &TopupDialog::back);
    next_ = parts::primary_button(t(u"topup.next"), 32, footer);
    connect(next_, &QPushButton::clicked, this, &TopupDialog::next);
    row->addWidget(back_);
    row->addWidget(next_);
    return footer;
}

bool TopupDialog::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = shell::ChromeDialog::eventFilter(watched, event);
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
    shell::ChromeDialog::showEvent(event);
    schedule_load();
}

void TopupDialog::schedule_load()
{
    // Without a service address there is nothing to resume.
    if (base_url_.isEmpty()) return;
    QTimer::singleShot(0, this, [this] {
        if (loading_) return;
        loading_ = true;
        async::spawn(this, [this]() -> async::Task<> { co_await load(); });
    });
}

async::Task<> TopupDialog::load()
{
    rules::WalletApiClient client(client_options());
    std::optional<rules::TopupOptions> options;
    std::optional<rules::TopupInvoice> current;
    try {
        options = co_await client.get_topup_options();
        current = co_await client.get_topup_invoice();
    } catch (const api::ApiError& error) {
        options.reset();
        show_error(error.detail());
    }
    client.aclose();
    if (!options) co_return;
    apply_options(std::move(*options));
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
    amount_->setEditText(QString());
    const bool support = !options_->support_url.isEmpty();
    support_glyph_->setVisible(support);
    support_->setVisible(support);
    rebuild_currency_chips();
}

void TopupDialog::rebuild_currency_chips()
{
    for (const auto& chip : currency_chips_) drop_widget(chip.first);
    currency_chips_.clear();
    const std::vector<rules::TopupNetwork> all(options_->networks.begin(), options_->networks.end());
    const QStringList codes = account::currency_codes(all);
    if (currency_.isEmpty()) currency_ = codes.value(0);
    for (int i = 0; i < codes.size(); ++i) {
        QPushButton* chip = parts::chip(codes[i], codes[i] == currency_, currency_row_->parentWidget());
        const QString code = codes[i];
        connect(chip, &QPushButton::clicked, this, [this, code] { choose_currency(code); });
        currency_row_->insertWidget(i, chip);
        currency_chips_.append({chip, code});
    }
    rebuild_network_chips();
    refresh_amount_caption();
}

void TopupDialog::rebuild_network_chips()
{
    for (const auto& chip : network_chips_) drop_widget(chip.first);
    network_chips_.clear();
    const std::vector<rules::TopupNetwork> all(options_->networks.begin(), options_->networks.end());
    const auto available = account::networks_of(all, currency_);
    network_ = account::pick_network(available, network_, options_->default_chain_short_name);
    QList<QWidget*> widgets;
    for (const rules::TopupNetwork& n : available) {
        const bool on = network_ && network_->chain_asset_id == n.chain_asset_id;
        QPushButton* chip = parts::chip(n.chain_name, on, network_grid_->parentWidget());
        connect(chip, &QPushButton::clicked, this, [this, n] { choose_network(n); });
        network_chips_.append({chip, n});
        widgets.append(chip);
    }
    account::place_in_grid(network_grid_, widgets);
}

void TopupDialog::choose_currency(const QString& code)
{
    for (const auto& [chip, c] : currency_chips_) chip->setChecked(c == code);
    if (code == currency_) return;
    currency_ = code;
    rebuild_network_chips();
    refresh_amount_caption();
}

void TopupDialog::choose_network(const rules::TopupNetwork& network)
{
    network_ = network;
    for (const auto& [chip, n] : network_chips_) chip->setChecked(n.chain_asset_id == network.chain_asset_id);
}

void TopupDialog::refresh_amount_caption()
{
    amount_caption_->setText(t(u"topup.amount", {{"code", currency_}}));
    range_->setText(options_ ? range_text(*options_) : QString());
}

void TopupDialog::go_to(int page)
{
    stack_->setCurrentIndex(page);
    stepper_->paint(page);
    back_->setVisible(page == 1);
    next_->setVisible(page == 0);
    if (page == 1) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

void TopupDialog::back()
{
    go_to(0);
}

void TopupDialog::show_error(const QString& text)
{
    error_->setText(text);
    error_->show();
}

void TopupDialog::next()
{
    if (!options_ || busy_) return;
    const auto amount = account::parse_amount(amount_->currentText());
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
    next_->setEnabled(false);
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
    busy_ = false;
    next_->setEnabled(true);
    if (!made) co_return;
    show_invoice(*made);
    if (on_invoice_) on_invoice_(*made);
}

void TopupDialog::show_invoice(const rules::TopupInvoice& invoice)
{
    invoice_ = invoice;
    const QString code = invoice.currency_code.value_or(currency_);
    sum_->setText(account::plain_amount(invoice.amount.value_or(wire::Decimal(0))) + QLatin1Char(' ') + code);
    pay_currency_->setText(code);
    pay_network_->setText(invoice.chain_name.value_or(QString()));
    pay_method_->setText(method_->currentText());
    const QString address = invoice.address.value_or(QString());
    address_->set_address(address);
    if (invoice.contract_address && !invoice.contract_address->isEmpty()) {
        address_->set_contract(
            t(u"topup.contract", {{"code", code},
                                  {"chain", invoice.chain_name.value_or(QString())},
                                  {"tail", invoice.contract_address->right(account::CONTRACT_TAIL)}}));
    } else {
        address_->set_contract(QString());
    }
    qr_->setPixmap(address.isEmpty() ? QPixmap() : parts::qr_pixmap(address, parts::QR_SIDE));
    if (options_ && invoice.chain_asset_id) {
        for (const rules::TopupNetwork& n : options_->networks) {
            if (n.chain_asset_id == *invoice.chain_asset_id) network_ = n;
        }
    }
    if (options_ && invoice.currency_code && !invoice.currency_code->isEmpty()) {
        currency_ = *invoice.currency_code;
        rebuild_currency_chips();
    }
    refresh_countdown();
    go_to(1);
}

void TopupDialog::refresh_countdown()
{
    countdown_->setText(invoice_ ? account::remaining_text(invoice_->expires_at) : QStringLiteral("--:--"));
}

TopupDialog* open_topup(const QString& base_url, const QString& token, QWidget* parent, TopupInvoiceFn on_invoice)
{
    if (open_dialog) {
        account::raise_dialog(open_dialog);
        return open_dialog;
    }
    auto* dialog = new TopupDialog(base_url, token, parent, std::move(on_invoice));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    open_dialog = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        if (open_dialog == dialog) open_dialog = nullptr;
    });
    account::raise_dialog(dialog);
    return dialog;
}

TopupDialog* open_topup_dialog()
{
    return open_dialog;
}

}  // namespace qv::screens::wallet
