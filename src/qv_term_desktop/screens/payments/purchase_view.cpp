/*
 * Adds the method and confirm steps to the invoice wizard and pays a plan from the balance. When
 * the account data arrives, _apply_extra_meta() makes one card per method and decide_methods()
 * locks and picks among them, again whenever another plan is chosen. The kind of the picked method
 * decides which steps follow. On the confirm step _advance_from() takes over the button and spawns
 * pay(), which sends the request, keeps last_attempt_ for a repeat, and on success reports to
 * on_paid_ and closes the dialog.
 */
#include "qv_term_desktop/screens/payments/purchase_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"

#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace qv::screens::payments {

namespace parts = qv::dialogs;
using design::METRICS;

namespace {

QPointer<PurchaseDialog> open_dialog;

QString method_caption(const rules::PaymentMethod& method)
{
    // Codes without a text of their own are shown as they came from the service.
    if (method.code == u"crypto_wallet") return t(u"account.method.crypto");
    if (method.code == rules::METHOD_BALANCE) return t(u"account.method.balance");
    return method.code;
}

QString text_of(std::string_view code)
{
    return QString::fromLatin1(code.data(), qsizetype(code.size()));
}

bool is_balance(const rules::PaymentMethod& method)
{
    return method.kind == text_of(rules::KIND_BALANCE);
}

QString new_request_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

// Decides whether a press repeats the last payment or starts a new one. If plan 3 with period 12
// was sent as "a1" and got no answer, the next press for the same pair sends "a1" again, so both
// carry one id; choosing period 6 instead, or having received an answer, calls make_id.
QString pay_request_id(const std::optional<PayAttempt>& last, std::int64_t plan_id, std::int64_t period_id,
                       const std::function<QString()>& make_id)
{
    if (last && last->unanswered && last->plan_id == plan_id && last->period_id == period_id &&
        !last->request_id.isEmpty()) {
        return last->request_id;
    }
    return make_id();
}

// `meta` is copied into the base, not moved, because buy_label() reads it in the same argument
// list and the order of evaluating arguments is not fixed: a move could empty it first.
PurchaseDialog::PurchaseDialog(QString base_url, QString token, rules::AccountMeta meta, QWidget* parent,
                               InvoiceFn on_invoice, std::function<void()> on_paid, const QString& method_code,
                               QString plan_code)
    : InvoiceWizard(std::move(base_url), std::move(token), meta, rules::buy_label(meta.current), parent,
                    std::move(on_invoice), QStringLiteral("subscription")),
      on_paid_(std::move(on_paid)),
      balance_mode_(method_code == rules::METHOD_BALANCE),
      wanted_plan_(std::move(plan_code))
{
    // Runs after balance_mode_ and wanted_plan_ are set, since the overrides the wizard calls read
    // them, and virtual calls from the base constructor would not reach those overrides.
    build();
}

// Prices, the balance and the cover test all use this one currency, so they can be compared; the
// display currency steps in when the referral data names none.
QString PurchaseDialog::wallet_currency() const
{
    return meta().referral.currency_code.isEmpty() ? meta().display_currency_code : meta().referral.currency_code;
}

QList<QPair<QString, QWidget*>> PurchaseDialog::_extra_pages()
{
    method_page_ = dialogs::pane(body());
    auto* methods = dialogs::column(method_page_, METRICS.gap_sm);
    // The page starts with just this stretch; _apply_extra_meta() later inserts the cards above
    // it.
    methods->addStretch(1);

    QWidget* confirm = dialogs::pane(body());
    auto* column = dialogs::column(confirm, METRICS.gap_md);
    confirm_text_ = dialogs::label(QString(), 15, QStringLiteral("text"), false, true, confirm);
    balance_line_ = dialogs::label(QString(), 12, QStringLiteral("text_muted"), false, false, confirm);
    confirm_error_ = dialogs::label(QString(), 12, QStringLiteral("loss"), false, true, confirm);
    confirm_error_->hide();
    column->addWidget(confirm_text_);
    column->addWidget(balance_line_);
    column->addWidget(confirm_error_);
    column->addStretch(1);
    return {{rules::STEP_METHOD, method_page_}, {rules::STEP_CONFIRM, confirm}};
}

QStringList PurchaseDialog::_steps_now() const
{
    // Before a method is chosen the kind is empty, so the step list can change once
    // choose_method() has run.
    return rules::purchase_steps(method_ ? method_->kind : QString());
}

QStringList PurchaseDialog::_steps_with_pay() const
{
    return rules::purchase_steps(text_of(rules::KIND_CRYPTO));
}

QString PurchaseDialog::_next_text(const QString& step) const
{
    return step == rules::STEP_CONFIRM ? t(u"account.confirm.pay") : t(u"account.next");
}

// A chosen period is not enough on the plan step: the current subscription must also allow a
// change. On the method step a card can be both chosen and locked, and then Next stays closed.
bool PurchaseDialog::_can_advance(const QString& step) const
{
    if (step == rules::STEP_PLAN) return period().has_value() && meta().current.can_change;
    if (step == rules::STEP_METHOD) return method_.has_value() && !card_locked(*method_);
    return InvoiceWizard::_can_advance(step);
}

std::optional<rules::Plan> PurchaseDialog::_initial_plan() const
{
    for (const rules::Plan& plan : meta().plans) {
        // The requested plan is taken only if it can be bought; otherwise the wizard's own first
        // choice applies.
        if (!wanted_plan_.isEmpty() && plan.code == wanted_plan_ && plan.purchasable) return plan;
    }
    return InvoiceWizard::_initial_plan();
}

void PurchaseDialog::_apply_extra_meta()
{
    auto* column = static_cast<QVBoxLayout*>(method_page_->layout());
    const QString purpose = QStringLiteral("subscription");
    const QString currency = wallet_currency();
    int at = 0;
    for (const rules::PaymentMethod& method : rules::methods_for(meta().methods, purpose, balance_mode_)) {
        const QString hint =
            is_balance(method)
                ? t(u"account.method.balance_hint",
                    {{"amount", rules::amount_text(meta().referral.balance.value_or(wire::Decimal(0)), currency)}})
                : QString();
        Card* card = account::choice_card(method_caption(method), hint, false, method_page_);
        connect(card, &Card::clicked, this, [this, method] { choose_method(method); });
        method_cards_.append({card, method});
        // Inserting at 0, 1, 2 and so on keeps the cards in the order of the list and the stretch
        // last.
        column->insertWidget(at++, card);
    }
    if (!meta().current.can_change) {
        plan_error()->setText(t(u"account.err.no_change"));
        plan_error()->show();
    }
    // Comes last because it works on the cards made above.
    decide_methods();
}

bool PurchaseDialog::card_locked(const rules::PaymentMethod& method) const
{
    for (const auto& [card, m] : method_cards_) {
        if (m.id == method.id) return card->locked();
    }
    return false;
}

void PurchaseDialog::_plan_chosen()
{
    // The cards exist only once the meta is applied; the first plan is chosen before that.
    if (!method_cards_.isEmpty()) decide_methods();
}

void PurchaseDialog::decide_methods()
{
    // The balance lock and the automatic choice follow the plan chosen now, so a plan the
    // balance covers is never left locked, nor one it does not cover left open.
    const QString currency = wallet_currency();
    for (const auto& [card, method] : method_cards_) {
        // With no plan chosen there is no price to compare, so balance cards are locked then too.
        // Cards of other kinds are not locked here.
        card->set_locked(is_balance(method) &&
                         (!plan() || !rules::balance_covers(meta().referral.balance, *plan(), currency)));
    }
    // A choice that is still open is kept, so changing the plan does not undo what the user
    // picked.
    if (method_ && !card_locked(*method_)) {
        refresh_next();
        return;
    }
    const QString wanted = text_of(balance_mode_ ? rules::KIND_BALANCE : rules::KIND_CRYPTO);
    // Two passes: the first looks for an open card of the wanted kind, the second settles for a
    // locked one. In balance mode with 5 on the balance and a plan for 20, the balance card is
    // still shown as chosen, and _can_advance() holds the user there until a cheaper plan is
    // picked.
    std::optional<rules::PaymentMethod> pick;
    for (const auto& [card, method] : method_cards_) {
        if (method.kind == wanted && !card->locked()) {
            pick = method;
            break;
        }
    }
    for (const auto& [card, method] : method_cards_) {
        if (!pick && method.kind == wanted) pick = method;
    }
    if (pick) {
        choose_method(*pick);
    } else {
        refresh_next();
    }
}

void PurchaseDialog::choose_method(const rules::PaymentMethod& method)
{
    // Set before _steps_now() is called below, which derives the steps from it. The lock is not
    // tested here, because decide_methods() may pick a locked card on purpose.
    method_ = method;
    for (const auto& [card, m] : method_cards_) card->set_checked(m.id == method.id);
    set_steps(_steps_now());
    refresh_next();
}

// The texts are worked out on each entry, as the user may have gone back and changed the plan or
// period. An error from an earlier press is hidden as well.
void PurchaseDialog::_enter_step(const QString& step)
{
    if (step != rules::STEP_CONFIRM) return;
    const QString currency = wallet_currency();
    std::optional<wire::Decimal> price;
    if (plan() && period()) {
        if (const rules::PlanPeriod* p = rules::period_of(*plan(), period()->period_id)) {
            price = rules::price_in(*p, currency);
        }
    }
    confirm_text_->setText(
        t(u"account.confirm.balance", {{"amount", rules::amount_text(price.value_or(wire::Decimal(0)), currency)}}));
    balance_line_->setText(
        t(u"account.method.balance_hint",
          {{"amount", rules::amount_text(meta().referral.balance.value_or(wire::Decimal(0)), currency)}}));
    confirm_error_->hide();
}

bool PurchaseDialog::_advance_from(const QString& step)
{
    if (step != rules::STEP_CONFIRM) return false;
    // Returns true without paying when a request is already running, so a second press does not
    // send a second payment.
    if (!plan() || !period() || busy()) return true;
    confirm_error_->hide();
    begin_request();
    async::spawn(this, [this]() -> async::Task<> { co_await pay(); });
    return true;
}

async::Task<> PurchaseDialog::pay()
{
    // The ids are copied before the wait, so the request and the remembered attempt describe the
    // same purchase. _advance_from() has checked that both values exist.
    const std::int64_t plan_id = plan()->id;
    const std::int64_t period_id = period()->period_id;
    // The id is derived from the previous attempt, so this has to happen before last_attempt_ is
    // overwritten on the next line.
    PayAttempt attempt{plan_id, period_id, pay_request_id(last_attempt_, plan_id, period_id, new_request_id), false};
    last_attempt_ = attempt;
    rules::AccountApiClient client(client_options());
    bool paid = false;
    try {
        co_await client.pay_from_balance(plan_id, period_id, std::nullopt, attempt.request_id);
        paid = true;
        last_attempt_.reset();
    } catch (const rules::AccountApiError& error) {
        // Refused: the service has not paid, so the next press is a new request.
        last_attempt_.reset();
        confirm_error_->setText(error.detail());
        confirm_error_->show();
    } catch (const api::ApiError& error) {
        // No answer: the payment may have gone through, so the next press repeats this id.
        // Any other failure was an answer, and a repeat is a new request.
        if (error.status() == 0) {
            last_attempt_->unanswered = true;
        } else {
            last_attempt_.reset();
        }
        confirm_error_->setText(error.detail());
        confirm_error_->show();
    }
    // Reached after success and after both handled failures, so the client is closed and the
    // request ended before the outcome is acted on.
    client.aclose();
    end_request();
    if (!paid) co_return;
    // The callback is optional and runs while the dialog is still open; accept() comes last
    // because closing may lead to its deletion.
    if (on_paid_) on_paid_();
    accept();
}

PurchaseDialog* open_purchase(const QString& base_url, const QString& token, const rules::AccountMeta& meta,
                              QWidget* parent, InvoiceFn on_invoice, std::function<void()> on_paid,
                              const QString& method_code, const QString& plan_code)
{
    // Runs within this call and at most once, as it captures by reference and moves both
    // callbacks.
    return account::open_once(open_dialog, [&] {
        return new PurchaseDialog(base_url, token, meta, parent, std::move(on_invoice), std::move(on_paid), method_code,
                                  plan_code);
    });
}

PurchaseDialog* open_purchase_dialog()
{
    return open_dialog;
}

}  // namespace qv::screens::payments
