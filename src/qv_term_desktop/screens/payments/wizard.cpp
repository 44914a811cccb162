/*
 * Builds the dialog's pages once, then moves between named steps while the chosen plan, period,
 * currency and network stay in members that the create request reads. Choices cascade: a plan
 * rebuilds the period tiles, and a currency rebuilds the network chips and tiles. Next on the
 * setup step leads through start_create and create to show_invoice, which opens the pay page; a
 * resumed invoice enters at show_invoice too. The busy flag spans each request, so begin_request
 * and end_request must stay paired on every path.
 */
#include "qv_term_desktop/screens/payments/wizard.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"
#include "qv_term_desktop/screens/account/pay_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace qv::screens::payments {

namespace parts = qv::dialogs;
using account::drop_widget;
using account::place_in_grid;
using design::METRICS;

// A missing final amount counts as zero. With base 100, discount 20 and final 80, the result is a
// struck-through 100 followed by 80; without a discount it is just the final amount.
QString InvoiceWizard::amount_html(const rules::AccountInvoice& invoice, const QString& code, const QString& faint)
{
    const QString final_text = rules::amount_text(invoice.final_amount.value_or(wire::Decimal(0)), code);
    QString html = final_text.toHtmlEscaped();
    const bool discounted = invoice.discount_amount && *invoice.discount_amount > wire::Decimal(0);
    if (discounted && invoice.base_amount && !invoice.base_amount->is_zero()) {
        // The three values go into one arg call, which fills all places in a single pass, so a
        // percent sign inside a value is not taken for a placeholder.
        html = QStringLiteral("<s style=\"color: %1;\">%2</s> %3")
                   .arg(faint.toHtmlEscaped(), rules::money_text(*invoice.base_amount).toHtmlEscaped(), html);
    }
    return html;
}

// ---- set-up ----

InvoiceWizard::InvoiceWizard(QString base_url, QString token, rules::AccountMeta meta, const QString& title,
                             QWidget* parent, InvoiceFn on_invoice, QString purpose)
    : chrome::ChromeDialog(title, parent),
      purpose_(std::move(purpose)),
      base_url_(std::move(base_url)),
      token_(std::move(token)),
      meta_(std::move(meta)),
      on_invoice_(std::move(on_invoice))
{
    SCROLLS = true;
    // Only a starting value: rebuild_currency_chips replaces it when the networks do not offer
    // this currency.
    currency_ = meta_.display_currency_code;
    // One tick a second. The timer is not started here; go_to runs it on the pay step alone.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &InvoiceWizard::refresh_countdown);
}

// Defined here because stepper_ is a unique_ptr to a class the header only forward-declares, and
// destroying it needs the complete type.
InvoiceWizard::~InvoiceWizard() = default;

void InvoiceWizard::build()
{
    layout_ = new QVBoxLayout(body());
    layout_->setContentsMargins(METRICS.gap_lg + 8, METRICS.gap_lg, METRICS.gap_lg + 8, METRICS.gap_lg);
    layout_->setSpacing(METRICS.gap_md);
    header_ = dialogs::pane(body());
    auto* header = new QVBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(header_);
    layout_->addWidget(dialogs::divider(body()));
    stack_ = new QStackedWidget(body());
    layout_->addWidget(stack_, 1);
    // These builders create the widgets that apply_meta fills later, so they must run before it.
    const QList<QPair<QString, QWidget*>> base_pages = {{rules::STEP_PLAN, build_plan_page()},
                                                        {rules::STEP_SETUP, build_setup_page()},
                                                        {rules::STEP_PAY, build_pay_page()}};
    // Pages are found by step name. An extra page that reuses a base name takes over its entry in
    // the map.
    for (const auto& [name, widget] : base_pages + _extra_pages()) {
        pages_[name] = widget;
        stack_->addWidget(widget);
    }
    layout_->addWidget(build_footer());
    // Called after the footer is added, so whatever the hook appends to the layout lands below it.
    _build_tail(layout_);
    setFixedWidth(CARD_W);
    // Needs every page and the footer in place: choosing the first plan already writes the setup
    // amount and refreshes the Next button.
    apply_meta();
    schedule_load();
}

// The tile grid and the plan row are left empty here; rebuild_tiles and apply_meta fill them.
QWidget* InvoiceWizard::build_plan_page()
{
    auto* scroll = new PlanScroll(body());
    QWidget* content = dialogs::pane();
    auto* column = dialogs::column(content, METRICS.gap_md);

    current_row_ = dialogs::pane(content);
    auto* current = new QHBoxLayout(current_row_);
    current->setContentsMargins(0, 0, 0, 0);
    current->setSpacing(METRICS.gap_sm);
    current->addWidget(dialogs::label(t(u"account.current.label"), 13, QStringLiteral("text_muted")));
    const QString code = meta_.current.plan_code.value_or(QString());
    const QPixmap badge = design::plan_badge(code, 20, devicePixelRatioF());
    // Without a badge picture for the plan code, the plan's title stands in as text.
    if (!badge.isNull()) {
        auto* image = new QLabel(current_row_);
        image->setPixmap(badge);
        current->addWidget(image);
    } else {
        current->addWidget(dialogs::label(meta_.current.plan_title.value_or(QString()), 13));
    }
    const QString tail = rules::subscription_tail(meta_.current);
    QLabel* tail_label = dialogs::label(tail, 13, QStringLiteral("text_muted"));
    tail_label->setVisible(!tail.isEmpty());
    current->addWidget(tail_label);
    current->addStretch(1);
    column->addWidget(current_row_);

    tiles_grid_ = new QGridLayout();
    tiles_grid_->setSpacing(METRICS.gap_sm);
    column->addLayout(tiles_grid_);
    plan_error_ = dialogs::label(QString(), 13, QStringLiteral("warn"), false, true, content);
    plan_error_->hide();
    column->addWidget(plan_error_);
    plan_row_ = new QHBoxLayout();
    plan_row_->setSpacing(METRICS.gap_sm);
    column->addLayout(plan_row_);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// The currency and network rows start empty and are filled by rebuild_currency_chips each time
// this step is entered.
QWidget* InvoiceWizard::build_setup_page()
{
    QWidget* page = dialogs::pane(body());
    auto* column = dialogs::column(page, METRICS.gap_lg);
    setup_amount_ = dialogs::label(QString(), 16, QStringLiteral("text"), true);
    column->addWidget(dialogs::field(t(u"account.pay.amount"), setup_amount_).pane);

    const account::ChipRow currencies = account::currency_field(t(u"account.pay.currency"));
    currency_row_ = currencies.row;
    column->addWidget(currencies.field);
    const account::ChipGrid networks = account::network_field(t(u"account.pay.network"));
    network_grid_ = networks.grid;
    column->addWidget(networks.field);

    QWidget* promo = dialogs::pane(page);
    auto* promo_column = dialogs::column(promo, 4);
    promo_column->addWidget(dialogs::label(t(u"account.promo.label"), 12, QStringLiteral("text_muted")));
    auto* promo_row = new QHBoxLayout();
    promo_edit_ = new QLineEdit(promo);
    promo_edit_->setMinimumHeight(30);
    promo_edit_->setPlaceholderText(t(u"account.promo.hint"));
    // The pattern also matches an empty field, which is why apply_promo tests for an empty code
    // itself.
    promo_edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(PROMO_PATTERN), promo_edit_));
    connect(promo_edit_, &QLineEdit::returnPressed, this, &InvoiceWizard::apply_promo);
    promo_apply_ = new QPushButton(t(u"account.promo.apply"), promo);
    promo_apply_->setMinimumHeight(30);
    connect(promo_apply_, &QPushButton::clicked, this, &InvoiceWizard::apply_promo);
    promo_row->addWidget(promo_edit_, 1);
    promo_row->addWidget(promo_apply_);
    promo_column->addLayout(promo_row);
    promo_column->addWidget(dialogs::label(t(u"account.promo.warning"), 11, QStringLiteral("text_faint"), false, true));
    promo_result_ = dialogs::label(QString(), 12, QStringLiteral("profit"), false, true);
    promo_result_->hide();
    promo_column->addWidget(promo_result_);
    column->addWidget(promo);

    setup_error_ = dialogs::label(QString(), 12, QStringLiteral("loss"), false, true, page);
    setup_error_->hide();
    column->addWidget(setup_error_);
    replace_ = new QPushButton(t(u"account.err.invoice_conflict.go"), page);
    replace_->setMinimumHeight(30);
    // Shown only by refusal, when the service asks for a replacement to be confirmed; start_create
    // hides it again.
    replace_->hide();
    connect(replace_, &QPushButton::clicked, this, &InvoiceWizard::replace);
    column->addWidget(replace_, 0, Qt::AlignLeft);
    column->addStretch(1);
    return page;
}

QWidget* InvoiceWizard::build_pay_page()
{
    // The order of the four captions is fixed: show_invoice writes amount, plan, currency and
    // network into facts by index.
    pay_ = account::build_pay_page(
        {{t(u"account.pay.amount"), t(u"account.pay.plan"), t(u"account.pay.currency"), t(u"account.pay.network")},
         t(u"account.pay.expires"),
         t(u"account.pay.address"),
         t(u"account.pay.copy"),
         t(_notice_key())},
        body());
    // Rich text for the struck-through base amount; every figure in it is escaped.
    pay_.facts[0]->setTextFormat(Qt::RichText);
    return pay_.page;
}

QWidget* InvoiceWizard::build_footer()
{
    footer_ = account::build_footer(t(u"account.support"), t(u"account.back"), t(u"account.next"), body());
    connect(footer_.support, &QPushButton::clicked, this, &InvoiceWizard::support);
    connect(footer_.back, &QPushButton::clicked, this, &InvoiceWizard::back);
    connect(footer_.next, &QPushButton::clicked, this, &InvoiceWizard::next);
    return footer_.pane;
}

// The order matters: cards exist before a plan is chosen, the subclass's extra meta is applied
// before _steps_now is asked, and the steps are set before go_to looks up the first one.
void InvoiceWizard::apply_meta()
{
    current_row_->setVisible(_shows_current_plan());
    footer_.show_support(!meta_.support_url.isEmpty());
    for (const rules::Plan& plan : rules::plans_for_display(meta_.plans)) {
        auto* card = new PlanCard(plan, plan_row_->parentWidget());
        connect(card, &Card::clicked, this, [this, card] { choose_plan(card->plan()); });
        plan_cards_.append(card);
        plan_row_->addWidget(card, 1);
    }
    choose_plan(_initial_plan());
    _apply_extra_meta();
    set_steps(_steps_now());
    go_to(steps_.isEmpty() ? rules::STEP_PLAN : steps_.front());
}

// Takes the first purchasable plan in the order of the meta, not the display order. With none, no
// tiles appear and the base rule keeps Next disabled on the plan step.
std::optional<rules::Plan> InvoiceWizard::_initial_plan() const
{
    for (const rules::Plan& plan : meta_.plans) {
        if (plan.purchasable) return plan;
    }
    return std::nullopt;
}

QStringList InvoiceWizard::_steps_now() const
{
    return {rules::STEP_PLAN, rules::STEP_SETUP, rules::STEP_PAY};
}

// Only the plan step blocks Next. On the setup step the button stays enabled, and next() reports
// an incomplete choice as an error text.
bool InvoiceWizard::_can_advance(const QString& step) const
{
    return step == rules::STEP_PLAN ? period_.has_value() : true;
}

QString InvoiceWizard::_next_text(const QString& /*step*/) const
{
    return t(u"account.next");
}

// Returns null for an unknown step, in which case go_to leaves the current page showing.
QWidget* InvoiceWizard::page(const QString& step) const
{
    const auto found = pages_.find(step);
    return found == pages_.end() ? nullptr : found->second;
}

QStringList InvoiceWizard::header_names() const
{
    QStringList out;
    if (stepper_) {
        for (const QLabel* name : stepper_->names()) out.append(name->text());
    }
    return out;
}

// ---- choices ----

void InvoiceWizard::choose_plan(const std::optional<rules::Plan>& plan)
{
    plan_ = plan;
    for (PlanCard* card : plan_cards_) card->set_checked(plan && card->plan().id == plan->id);
    // Cleared before the tiles are rebuilt, because rebuild_tiles keeps a period whose id matches;
    // a newly chosen plan thus starts from its own best tile.
    period_.reset();
    rebuild_tiles();
    _plan_chosen();
    // Needed even though choose_period refreshes too: with no plan, rebuild_tiles returns before
    // reaching it.
    refresh_next();
}

// Replaces all tiles for the current plan and currency, then selects one: the period already held,
// else the first marked best, else the first. With ids 1, 2 (best) and 3, a held 3 stays selected,
// while no held period gives 2.
void InvoiceWizard::rebuild_tiles()
{
    for (PeriodTile* tile : tiles_) drop_widget(tile);
    tiles_.clear();
    if (!plan_) return;
    const QList<rules::PeriodTile> records = rules::period_tiles(*plan_, currency_);
    std::optional<rules::PeriodTile> pick;
    for (const auto& r : records) {
        if (period_ && r.period_id == period_->period_id) pick = r;
    }
    for (const auto& r : records) {
        if (!pick && r.best) pick = r;
    }
    if (!pick && !records.isEmpty()) pick = records.front();
    QList<QWidget*> widgets;
    for (const rules::PeriodTile& record : records) {
        auto* tile = new PeriodTile(record, tiles_grid_->parentWidget());
        connect(tile, &Card::clicked, this, [this, tile] { choose_period(tile->tile()); });
        tiles_.append(tile);
        widgets.append(tile);
    }
    place_in_grid(tiles_grid_, widgets);
    // Called even when the same id is kept, so that period_ takes the record priced in the current
    // currency. An empty list of records clears the period.
    choose_period(pick);
}

void InvoiceWizard::choose_period(const std::optional<rules::PeriodTile>& period)
{
    period_ = period;
    // Compared by id, since the records are made anew at each rebuild.
    for (PeriodTile* tile : tiles_) tile->set_checked(period && tile->tile().period_id == period->period_id);
    if (period_) show_setup_amount();
    refresh_next();
}

void InvoiceWizard::show_setup_amount()
{
    if (period_) setup_amount_->setText(rules::amount_text(period_->amount, currency_));
}

void InvoiceWizard::rebuild_currency_chips()
{
    const std::vector<rules::AccountNetwork> networks(meta_.networks.begin(), meta_.networks.end());
    const QStringList codes = account::currency_codes(networks);
    // The held currency survives if it is offered. If the codes are A and B and currency_ is C, it
    // becomes A; an empty list leaves it as it is.
    if (!codes.isEmpty() && !codes.contains(currency_)) currency_ = codes.front();
    account::refill_currency_chips(currency_row_, currency_chips_, codes, currency_,
                                   [this](const QString& code) { choose_currency(code); });
    // Must follow the currency fallback, because the networks are filtered by currency_.
    rebuild_network_chips();
    show_setup_amount();
}

void InvoiceWizard::rebuild_network_chips()
{
    const std::vector<rules::AccountNetwork> all(meta_.networks.begin(), meta_.networks.end());
    const auto available = account::networks_of(all, currency_);
    // The pick is made among the networks of this currency, given the held network and the meta's
    // default. It can leave network_ empty, so code that sends a request tests for that.
    network_ = account::pick_network(available, network_, meta_.default_chain_short_name);
    account::refill_network_chips<rules::AccountNetwork>(network_grid_, network_chips_, available, network_,
                                                         [this](const rules::AccountNetwork& n) { choose_network(n); });
}

void InvoiceWizard::choose_currency(const QString& code)
{
    // A click on a checkable chip toggles it, so choosing the same currency again could leave it
    // unmarked; the marks are restored and nothing else is rebuilt.
    if (code == currency_) {
        for (const auto& [chip, c] : currency_chips_) chip->setChecked(c == currency_);
        return;
    }
    currency_ = code;
    for (const auto& [chip, c] : currency_chips_) chip->setChecked(c == currency_);
    rebuild_network_chips();
    // Reprices the tiles in the new currency while keeping the chosen period, as period_ is not
    // reset here.
    rebuild_tiles();
    // The text tells of a discount in the earlier currency. The held invoice itself stays, so
    // returning to the same network can still use it.
    promo_result_->hide();
}

void InvoiceWizard::choose_network(const rules::AccountNetwork& network)
{
    network_ = network;
    account::check_network_chip(network_chips_, network);
}

// ---- steps ----

void InvoiceWizard::set_steps(const QStringList& steps)
{
    // The stepper test makes the first call build the header even if the list equals the initial
    // empty one.
    if (steps == steps_ && stepper_) return;
    steps_ = steps;
    rebuild_header();
}

void InvoiceWizard::rebuild_header()
{
    // The cast relies on build() having given header_ a QVBoxLayout.
    auto* holder = static_cast<QVBoxLayout*>(header_->layout());
    dialogs::clear_layout(holder);
    stepper_ = std::make_unique<dialogs::Stepper>(rules::step_keys(steps_));
    QWidget* row = dialogs::pane(header_);
    row->setLayout(stepper_->layout());
    holder->addWidget(row);
    // During set-up or a change of steps the current step may be missing from the list; then
    // nothing is marked until go_to runs.
    if (const qsizetype at = steps_.indexOf(step_); at >= 0) stepper_->paint(int(at));
}

void InvoiceWizard::go_to(const QString& step)
{
    step_ = step;
    if (QWidget* shown = page(step)) stack_->setCurrentWidget(shown);
    if (stepper_) {
        if (const qsizetype at = steps_.indexOf(step); at >= 0) stepper_->paint(int(at));
    }
    footer_.back->setVisible(!steps_.isEmpty() && step != steps_.front());
    footer_.next->setVisible(step != rules::STEP_PAY);
    footer_.next->setText(_next_text(step));
    // Rebuilt on each entry because show_invoice may have changed the currency and network since
    // the last visit.
    if (step == rules::STEP_SETUP) rebuild_currency_chips();
    // Runs before refresh_next, so whatever the hook changes counts when _can_advance is asked.
    _enter_step(step);
    refresh_next();
    if (step == rules::STEP_PAY) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

void InvoiceWizard::refresh_next()
{
    if (footer_.next) footer_.next->setEnabled(!busy_ && _can_advance(step_));
}

void InvoiceWizard::back()
{
    // A step that is no longer in the list leads back to the first one; on the first step nothing
    // happens.
    const qsizetype at = steps_.indexOf(step_);
    if (at < 0) {
        if (!steps_.isEmpty()) go_to(steps_.front());
        return;
    }
    if (at > 0) go_to(steps_[at - 1]);
}

void InvoiceWizard::next()
{
    const qsizetype at = steps_.indexOf(step_);
    // Repeats the button's own conditions, since this method is public and can be called without a
    // click.
    if (busy_ || at < 0 || !_can_advance(step_)) return;
    // This step does not advance by index: the pay page opens only once there is an invoice to
    // show.
    if (step_ == rules::STEP_SETUP) {
        if (holds_promo_for_choice()) {
            // The discounted invoice is already made for exactly this choice: creating again
            // would make the service replace it, or lose the discount.
            show_invoice(held_promo_->invoice);
            return;
        }
        if (!plan_ || !period_ || !network_) {
            setup_error_->setText(t(u"account.err.network"));
            setup_error_->show();
            return;
        }
        start_create(false, QString());
        return;
    }
    // A hook that returns true has handled the step itself, so the dialog does not move on here.
    if (_advance_from(step_)) return;
    if (at + 1 < steps_.size()) go_to(steps_[at + 1]);
}

bool InvoiceWizard::holds_promo_for_choice() const
{
    // All three ids must match. An invoice held for plan 2, period 5 and asset 9 does not serve
    // asset 11, but serves again when asset 9 is chosen back.
    return held_promo_ && plan_ && period_ && network_ && held_promo_->plan_id == plan_->id &&
           held_promo_->period_id == period_->period_id && held_promo_->chain_asset_id == network_->chain_asset_id;
}

// ---- requests ----

rules::AccountApiOptions InvoiceWizard::client_options() const
{
    rules::AccountApiOptions options;
    options.base_url = base_url_;
    options.token = token_;
    return options;
}

void InvoiceWizard::begin_request()
{
    busy_ = true;
    footer_.next->setEnabled(false);
    promo_apply_->setEnabled(false);
}

void InvoiceWizard::end_request()
{
    // Cleared before refresh_next, which reads the flag; the other way round Next would stay
    // disabled.
    busy_ = false;
    refresh_next();
    promo_apply_->setEnabled(true);
}

void InvoiceWizard::apply_promo()
{
    const QString code = promo_edit_->text().trimmed();
    // Enter in the field arrives here even while the Apply button is disabled, so the busy flag is
    // tested as well.
    if (code.isEmpty() || busy_) return;
    if (!plan_ || !period_ || !network_) {
        setup_error_->setText(t(u"account.err.network"));
        setup_error_->show();
        return;
    }
    promo_result_->hide();
    // A code is applied to an existing invoice, so create first makes one and then sends the code
    // with its id.
    start_create(false, code);
}

void InvoiceWizard::replace()
{
    if (busy_) return;
    // Repeats the refused request with confirmation and the same code; an empty code repeats a
    // plain create.
    start_create(true, pending_promo_);
}

void InvoiceWizard::start_create(bool confirm_replace, const QString& promo)
{
    setup_error_->hide();
    replace_->hide();
    // Set before the coroutine is spawned, so a second click cannot start another create. From
    // here on create must reach end_request.
    begin_request();
    async::spawn(this, [this, confirm_replace, promo]() -> async::Task<> { co_await create(confirm_replace, promo); });
}

async::Task<> InvoiceWizard::create(bool confirm_replace, QString promo)
{
    // Leaving early still ends the request; otherwise the dialog would stay busy.
    if (!plan_ || !period_ || !network_) {
        end_request();
        co_return;
    }
    // The ids are copied before the first wait, because the plan, period and network can still be
    // changed while the request runs.
    rules::NewInvoice request;
    request.plan_id = plan_->id;
    request.period_id = period_->period_id;
    request.chain_asset_id = network_->chain_asset_id;
    request.confirm_replace = confirm_replace;
    const CreateKwargs extra = _create_kwargs();
    request.purpose = extra.purpose;
    request.gift_mode = extra.gift_mode;
    request.recipient_uid = extra.recipient_uid;
    // Records the choice the invoice was asked for, so a discount is held for that choice and not
    // for one made during the wait.
    const HeldPromo key{request.plan_id, request.period_id, request.chain_asset_id, {}};

    rules::AccountApiClient client(client_options());
    std::optional<rules::AccountInvoice> made;
    std::optional<rules::PromoResult> promoted;
    try {
        made = co_await client.create_invoice(request);
        if (!promo.isEmpty()) promoted = co_await client.apply_promo(promo, made->id);
    } catch (const rules::AccountApiError& error) {
        // Whether made is set tells the two calls apart: set means the create succeeded and the
        // promo call failed, empty means the create itself was refused.
        if (made) {
            // A refused code: the plain invoice stays on the service, the dialog keeps nothing.
            made.reset();
            setup_error_->setText(error.detail());
            setup_error_->show();
        } else {
            refusal(error, promo);
        }
    } catch (const api::ApiError& error) {
        made.reset();
        setup_error_->setText(error.detail());
        setup_error_->show();
    }
    client.aclose();
    // Ends the request before the result is shown, so go_to and the owner's callback see the
    // dialog as no longer busy.
    end_request();
    if (!made) co_return;
    // With a code the dialog stays on the setup step to show the discount; the next press of Next
    // finds the held invoice and opens the pay page.
    if (promoted) {
        invoice_ = promoted->invoice;
        held_promo_ = HeldPromo{key.plan_id, key.period_id, key.chain_asset_id, *invoice_};
        const QString code = invoice_->currency_code.value_or(currency_);
        promo_result_->setText(
            t(u"account.promo.applied",
              {{"percent", QString::number(promoted->promo.percent.value_or(0))},
               {"amount", rules::amount_text(invoice_->final_amount.value_or(wire::Decimal(0)), code)}}));
        promo_result_->show();
        // The owner is told here because next() later shows the held invoice without calling
        // on_invoice_.
        if (on_invoice_) on_invoice_(*invoice_);
        co_return;
    }
    // A plain invoice ends the earlier discount's hold, so Next cannot bring that older invoice
    // back.
    held_promo_.reset();
    invoice_ = made;
    if (on_invoice_) on_invoice_(*made);
    show_invoice(*made);
}

void InvoiceWizard::refusal(const rules::AccountApiError& error, const QString& promo)
{
    if (error.needs_replace_confirm()) {
        // Kept so that replace() can send the same code again after the user confirms.
        pending_promo_ = promo;
        const auto& params = error.params();
        QString existing;
        // The parameter is optional and is read only if it is a string; otherwise the purpose in
        // the message stays empty.
        if (const auto it = params.find("existing_purpose"); it != params.end() && it->is_string()) {
            existing = QString::fromStdString(it->get<std::string>());
        }
        // A purpose other than these two is shown as the service sent it.
        const QString purpose = existing == u"subscription" ? t(u"account.purpose.subscription")
                                : existing == u"gift"       ? t(u"account.purpose.gift")
                                                            : existing;
        setup_error_->setText(t(u"account.err.invoice_conflict", {{"purpose", purpose}}));
        setup_error_->show();
        replace_->show();
        return;
    }
    setup_error_->setText(error.detail());
    setup_error_->show();
}

// ---- the invoice ----

void InvoiceWizard::show_invoice(const rules::AccountInvoice& invoice)
{
    invoice_ = invoice;
    const QString code = invoice.currency_code.value_or(currency_);
    pay_.facts[0]->setText(amount_html(invoice, code, design::colors().text_faint));
    pay_.facts[1]->setText(rules::plan_period_text(invoice, meta_));
    pay_.facts[2]->setText(code);
    pay_.facts[3]->setText(invoice.chain_name.value_or(QString()));
    pay_.show_address(invoice.address.value_or(QString()),
                      account::contract_line(u"account.pay.contract", code, invoice.chain_name.value_or(QString()),
                                             invoice.contract_address));
    // Takes over the invoice's network and, below, its currency, so going back to setup shows the
    // choice the invoice was made for. The current network is passed as the fallback.
    network_ = account::network_of_invoice(meta_.networks, invoice.chain_asset_id, network_);
    if (invoice.currency_code && !invoice.currency_code->isEmpty()) currency_ = *invoice.currency_code;
    // A subclass may have steps without a pay page. They are extended before go_to, which needs
    // the step in the list to mark it in the header.
    if (!steps_.contains(rules::STEP_PAY)) set_steps(_steps_with_pay());
    // Fills the countdown at once, since the timer's first tick comes a second after go_to starts
    // it.
    refresh_countdown();
    go_to(rules::STEP_PAY);
}

void InvoiceWizard::refresh_countdown()
{
    pay_.show_time_left(invoice_.has_value(), invoice_ ? invoice_->expires_at : std::nullopt);
}

void InvoiceWizard::support()
{
    widgets::open_link(QUrl(meta_.support_url));
}

// ---- resume ----

void InvoiceWizard::showEvent(QShowEvent* event)
{
    chrome::ChromeDialog::showEvent(event);
    if (QScreen* screen = this->screen()) {
        // The dialog may grow to the screen's usable height less the gap: 1040 gives a limit of
        // 1000. A result of zero or less sets no limit.
        const int room = screen->availableGeometry().height() - SCREEN_GAP;
        if (room > 0) setMaximumHeight(room);
    }
    schedule_load();
}

void InvoiceWizard::schedule_load()
{
    // Both build() and each show event come here, so the load goes through load_once with the
    // loading_ flag.
    account::load_once(this, base_url_, loading_, [this]() -> async::Task<> { co_await _load(); });
}

// A hook: a subclass can override it to load more and still call resume_load.
async::Task<> InvoiceWizard::_load()
{
    co_await resume_load();
}

async::Task<> InvoiceWizard::resume_load()
{
    rules::AccountApiClient client(client_options());
    std::optional<rules::AccountInvoice> found;
    try {
        found = co_await client.invoice();
    } catch (const api::ApiError&) {
        // A failed request counts as having no invoice, so the dialog stays on its current step
        // without an error.
        found.reset();
    }
    client.aclose();
    // Only an unpaid invoice that the hook accepts is resumed, by default one of the same purpose.
    // The owner is not called here, as on_invoice_ is kept for newly created invoices.
    if (found && !found->paid && _accepts_invoice(*found)) show_invoice(*found);
}

}  // namespace qv::screens::payments
