// The withdrawal and transfer flows of the referral dialog and its requests.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/account/referral_rules.h"
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/card.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/common/code_texts.h"
#include "qv_term_desktop/screens/referral/referral_texts.h"
#include "qv_term_desktop/screens/referral/referral_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qv::screens::referral {

namespace {

using qv::account::AccountApiClient;
using qv::account::AccountApiError;
using qv::account::AccountApiOptions;
using qv::account::SecurityApiClient;
using qv::account::SecurityApiOptions;
using qv::account::SecurityRefused;

// An empty string stands for "no reason": params that are not an object, a missing key and a value
// that is not a string all give it, so callers can compare the result without checks of their own.
QString text_reason(const nlohmann::ordered_json& params)
{
    if (!params.is_object() || !params.contains("reason") || !params.at("reason").is_string()) return {};
    return QString::fromStdString(params.at("reason").get<std::string>());
}

// The view carries its own length, so the compare does not rely on a terminating zero.
bool is_reason(const QString& reason, std::string_view name)
{
    return reason == QLatin1String(name.data(), qsizetype(name.size()));
}

// Gives nothing for a missing, fractional or non-numeric value, so the caller can tell "not given"
// from zero. A given value is clamped to 0..86400 before the cast, which keeps it inside int: 30
// stays 30, -5 becomes 0 and 90000 becomes 86400.
std::optional<int> whole_param(const nlohmann::ordered_json& params, const char* name)
{
    if (params.is_object() && params.contains(name) && params.at(name).is_number_integer()) {
        return int(std::clamp<std::int64_t>(params.at(name).get<std::int64_t>(), 0, 86400));
    }
    return std::nullopt;
}

// Wraps the text by status or code from refusal_text in the "could not send" sentence. It serves
// failures that came without a refusal the flow can act on.
QString send_failure(const api::ApiError& error)
{
    return qv::t(u"referral.err.send", {{QStringLiteral("exc"), refusal_text(error)}});
}

// What came back from a request: an answer, a refusal, or nothing at all.
template <class Answer>
struct Outcome {
    // Set when the call returned normally. The handlers in request() fill one of the other three
    // fields instead, so callers test this one first.
    std::optional<Answer> answer;
    // Held by pointer, so a caller can pass get() on and have null mean that there was no such
    // failure.
    std::shared_ptr<api::ApiError> failure;
    // A refusal from the account client, with the code, reason and params that send_withdrawal()
    // and money_failed() branch on.
    std::optional<AccountApiError> account;
    // A refusal from the security client, which code_answered() turns into a text about the
    // challenge.
    std::optional<SecurityRefused> security;
};

// Runs one request on a client of its own and keeps what came back.
template <class Answer, class Client, class Options, class Call>
async::Task<Outcome<Answer>> request(Options options, Call call)
{
    // The client lives in this coroutine's frame, so it outlasts the await. The two refusal types
    // are caught before ApiError: refusal_text shows that an ApiError can be a SecurityRefused,
    // and a general handler placed first would take it and lose the code and params.
    Outcome<Answer> out;
    Client client(options);
    try {
        auto asking = call(client);
        out.answer = co_await std::move(asking);
    } catch (const SecurityRefused& refused) {
        out.security = refused;
    } catch (const AccountApiError& refused) {
        out.account = refused;
    } catch (const api::ApiError& error) {
        // The copy is a plain ApiError, so what is left for the texts is its status and detail.
        out.failure = std::make_shared<api::ApiError>(error);
    }
    // Stands after the try block, so it runs for an answer and for the three caught kinds of error
    // alike.
    client.aclose();
    co_return out;
}

}  // namespace

// ---- starting a flow ----

void ReferralDialog::start_withdraw()
{
    // Nothing starts before the first load, because the later pages read the balance, presets and
    // minimum from info_. A running request blocks it too, since busy_ is one flag for the whole
    // dialog.
    if (!info_ || busy_) return;
    flow_ = FLOW_WITHDRAW;
    // Offers the address accepted earlier. go_home() keeps it, so leaving the flow and starting
    // again does not lose it; show_done() clears it.
    address_->setText(address_text_);
    errors_.value(PAGE_ADDRESS)->hide();
    show_page(PAGE_ADDRESS);
    address_->setFocus();
}

void ReferralDialog::start_transfer()
{
    // Same guards as the withdrawal. This flow has no address page, so it goes straight to the
    // amount.
    if (!info_ || busy_) return;
    flow_ = FLOW_TRANSFER;
    enter_amount();
}

// Paying is handled by the opener through its callback, and the dialog then closes. No flow_ is
// set, because no page of this dialog takes part.
void ReferralDialog::choose_pay()
{
    if (!info_) return;
    if (args_.on_pay) args_.on_pay();
    close();
}

// Stores the address only once it has passed the check, so address_text_ never takes a refused
// entry from here. The trimmed text is both checked and stored, which lets a pasted address carry
// spaces around it.
void ReferralDialog::accept_address()
{
    const QString text = address_->text().trimmed();
    if (!qv::account::is_sol_address(text)) {
        show_error(PAGE_ADDRESS, qv::t(u"referral.address.invalid"));
        return;
    }
    address_text_ = text;
    enter_amount();
}

// Prepares the amount page for the current flow; flow_ must be set before the call. It runs on the
// way forward, from the address page or from the home card. Going back from the confirmation shows
// the page without it, so the typed text stays as it was.
void ReferralDialog::enter_amount()
{
    const bool withdraw = flow_ == FLOW_WITHDRAW;
    const QString code = currency();
    amount_caption_->setText(
        qv::t(withdraw ? u"referral.amount.withdraw" : u"referral.amount.transfer", {{QStringLiteral("code"), code}}));
    // The row is emptied and the list cleared together, so chips_ keeps no pointers to chips of an
    // earlier visit.
    dialogs::clear_layout(chip_row_->layout());
    chips_.clear();
    const QList<qv::account::AmountPreset> presets =
        info_ ? (withdraw ? info_->withdrawal.presets : info_->transfer.presets) : QList<qv::account::AmountPreset>();
    auto* row = static_cast<QHBoxLayout*>(chip_row_->layout());
    for (const qv::account::AmountPreset& preset : presets) {
        QPushButton* chip = dialogs::chip(qv::account::preset_label(preset, code), false, chip_row_);
        // A chip is a shortcut that fills the field, not a choice that stays pressed.
        chip->setCheckable(false);
        // The field gets the exact number and not the chip's label, which also carries the
        // currency and would not do as an amount.
        const QString fill = qv::account::exact_text(preset.amount);
        connect(chip, &QPushButton::clicked, this, [this, fill] {
            // setText() does not emit textEdited, the signal that normally hides the error, so the
            // next line hides it by hand.
            amount_->setText(fill);
            errors_.value(PAGE_AMOUNT)->hide();
        });
        row->addWidget(chip);
        chips_.append(chip);
    }
    row->addStretch(1);
    QStringList hint = {qv::t(
        u"referral.amount.available",
        {{QStringLiteral("amount"), qv::account::balance_text(info_ ? info_->wallet.balance : Decimal(0), code)}})};
    // A withdrawal adds its minimum to the hint. A transfer has no minimum here and shows the
    // commission balance instead, if the service gave one; that balance is in USD, whatever the
    // referral currency is.
    if (withdraw && info_) {
        hint << qv::t(u"referral.withdraw.below_min",
                      {{QStringLiteral("amount"), qv::account::amount_text(info_->withdrawal.min_amount, code)}});
    } else if (!withdraw && info_ && info_->commission_balance) {
        hint << qv::t(
            u"referral.amount.commission",
            {{QStringLiteral("amount"), qv::account::balance_text(info_->commission_balance, QStringLiteral("USD"))}});
    }
    amount_hint_->setText(hint.join(QStringLiteral(" · ")));
    // The exact amount that is sent, every significant decimal kept.
    amount_->setText(amount_value_ ? qv::account::exact_text(*amount_value_) : QString());
    errors_.value(PAGE_AMOUNT)->hide();
    show_page(PAGE_AMOUNT);
    amount_->setFocus();
}

// Parses the field and lets amount_error judge the result, including an entry that could not be
// parsed. The minimum is passed for a withdrawal only; a transfer passes none. An empty error text
// means accepted, and only then is amount_value_ replaced and the confirmation opened.
void ReferralDialog::accept_amount()
{
    if (!info_) return;
    const std::optional<Decimal> amount = qv::account::parse_amount(amount_->text());
    const bool withdraw = flow_ == FLOW_WITHDRAW;
    const QString error = qv::account::amount_error(
        amount, info_->wallet.balance, withdraw ? std::optional<Decimal>(info_->withdrawal.min_amount) : std::nullopt,
        currency());
    if (!error.isEmpty()) {
        show_error(PAGE_AMOUNT, error);
        return;
    }
    amount_value_ = amount;
    enter_confirm();
}

// Fixes the request id, then fills the three fact rows, the warning and the note for the current
// flow before showing the page. With no request unanswered, going back to change 50 to 60 and
// coming forward again gives a new id, so the two confirmations count as separate operations.
void ReferralDialog::enter_confirm()
{
    // A fresh id for every new confirmation, unless an earlier money request is still unanswered:
    // then the same id makes a repeat the same operation (or is refused as a mismatch).
    if (!unanswered_ || request_id_.isEmpty()) request_id_ = qv::account::new_request_id();
    const QString code = currency();
    const QString amount = qv::account::exact_text(amount_value_.value_or(Decimal(0))) + u' ' + code;
    QStringList captions;
    QStringList values;
    if (flow_ == FLOW_WITHDRAW) {
        // Default rules stand in when nothing is loaded, so the page can still be drawn.
        const qv::account::WithdrawalRules rules_of = info_ ? info_->withdrawal : qv::account::WithdrawalRules();
        captions = {qv::t(u"referral.confirm.amount"), qv::t(u"referral.confirm.network"),
                    qv::t(u"referral.confirm.address")};
        values = {amount, rules_of.network + QStringLiteral(" (") + rules_of.asset + u')', address_text_};
        confirm_warning_->setText(qv::t(u"referral.address.warning"));
        confirm_note_->setText(qv::t(u"referral.confirm.withdraw_note", rules_of.processing_hours));
    } else {
        captions = {qv::t(u"referral.confirm.amount"), qv::t(u"referral.confirm.from"), qv::t(u"referral.confirm.to")};
        values = {amount, qv::t(u"referral.confirm.from_value"), qv::t(u"referral.confirm.to_value")};
        // Transfers and withdrawals share these labels, so the warning of an earlier withdrawal
        // has to be emptied; the empty text then hides the line below.
        confirm_warning_->clear();
        confirm_note_->setText(qv::t(u"referral.confirm.transfer_note"));
    }
    // Both flows supply three captions and three values for the three rows made in
    // build_confirm(). value(i) would give an empty string for a missing entry instead of reading
    // past the end.
    for (int i = 0; i < 3; ++i) {
        fact_captions_[i]->setText(captions.value(i));
        fact_values_[i]->setText(values.value(i));
    }
    // The third row holds the address in a withdrawal and a plain phrase in a transfer. The label
    // is reused, so the font family is set both ways.
    QFont address_font = fact_values_[2]->font();
    address_font.setFamily(flow_ == FLOW_WITHDRAW ? design::TYPE.mono : design::TYPE.ui);
    fact_values_[2]->setFont(address_font);
    confirm_warning_->setVisible(!confirm_warning_->text().isEmpty());
    errors_.value(PAGE_CONFIRM)->hide();
    show_page(PAGE_CONFIRM);
}

// ---- errors ----

QString ReferralDialog::error_page() const
{
    // ask_code() can start from the confirmation or, after a dead code, from the code page. Its
    // errors go to whichever of the two is showing.
    return page_ == PAGE_CODE ? PAGE_CODE : PAGE_CONFIRM;
}

// Sets the error line of one page; an empty text hides it. A page without an error line, such as
// home, is ignored. A line that appears or goes changes the height needed, hence the fit.
void ReferralDialog::show_error(const QString& page, const QString& text)
{
    QLabel* line = errors_.value(page);
    if (!line) return;
    line->setText(text);
    line->setVisible(!text.isEmpty());
    schedule_fit();
}

// ---- the code challenge ----

void ReferralDialog::set_prompt()
{
    // Three cases: a code from an authenticator app, a mail that could not be sent, and a mail
    // that was sent, where the prompt names the address. Without a challenge the old prompt stays.
    if (!challenge_) return;
    if (!challenge_->by_mail()) {
        code_prompt_->setText(qv::t(u"referral.code.totp"));
    } else if (challenge_->mail_failed()) {
        code_prompt_->setText(qv::t(u"login.code.not_sent"));
    } else {
        code_prompt_->setText(
            qv::t(u"referral.code.mail", {{QStringLiteral("email"), challenge_->email.value_or(QString())}}));
    }
}

// Takes over a challenge, whether new or resent. A fresh one empties the field, hides the error
// and opens the code page. A resent one (fresh is false) leaves the page, the focus and any typed
// digits alone, and renews the prompt and the countdown.
void ReferralDialog::grant(const qv::account::Challenge& challenge, bool fresh)
{
    challenge_ = challenge;
    code_dead_ = false;
    set_prompt();
    // A challenge without a waiting time counts as zero seconds.
    countdown_->start(int(challenge.resend_after_s.value_or(0)));
    if (fresh) {
        code_->clear();
        errors_.value(PAGE_CODE)->hide();
        // Asking again after a dead code finds the code page already open, and it is not opened a
        // second time.
        if (page_ != PAGE_CODE) show_page(PAGE_CODE);
        code_->setFocus();
    }
    sync_buttons();
}

// Ends a challenge that can no longer be answered but stays on the code page. With code_dead_ set,
// sync_buttons() relabels the main button and advance() leads to ask_code() instead of sending.
// The amount, address and request id are kept for that new attempt.
void ReferralDialog::kill_code()
{
    challenge_.reset();
    code_dead_ = true;
    countdown_->stop();
    code_->clear();
    show_error(PAGE_CODE, qv::t(u"referral.code.dead"));
    sync_buttons();
}

// Asks for a confirmation code for this withdrawal, from the confirmation page or in place of a
// dead code. No money moves here; the answer arrives in code_answered(), which opens the code
// page.
void ReferralDialog::ask_code()
{
    if (busy_ || !amount_value_) return;
    if (request_id_.isEmpty()) request_id_ = qv::account::new_request_id();
    busy_ = true;
    errors_.value(error_page())->hide();
    sync_buttons();
    // The tag records what the dialog was showing when the request left, so that a late answer can
    // be recognised. The dialog may also be gone by then, hence the QPointer, and hence the copies
    // of the options and details: the coroutine reads nothing through this.
    const Tag asked = tag();
    QPointer<ReferralDialog> self(this);
    const SecurityApiOptions options{args_.base_url, args_.token};
    // The challenge is asked for one particular amount and address. The amount is written with a
    // fixed number of decimals and without an exponent; if AMOUNT_PLACES were 2, 12.5 would go out
    // as 12.50.
    const std::vector<std::pair<QString, QString>> details = {
        {QStringLiteral("amount"),
         QString::fromStdString(
             amount_value_->quantize(-qv::account::AMOUNT_PLACES, wire::Rounding::half_even).to_plain_string())},
        {QStringLiteral("address"), address_text_}};
    async::spawn(nullptr, [self, asked, options, details]() -> async::Task<> {
        const Outcome<qv::account::Challenge> out = co_await request<qv::account::Challenge, SecurityApiClient>(
            options, [&details](SecurityApiClient& client) { return client.challenge(PURPOSE_WITHDRAWAL, details); });
        if (self)
            self->code_answered(asked, out.answer, out.security ? &*out.security : nullptr, out.failure.get(), false);
    });
}

// Sends the mailed code again for the same challenge id. It is refused while a request runs, for
// codes that are not mailed, after the code is dead and until the countdown reaches zero. The last
// argument of code_answered() marks the answer as a resend.
void ReferralDialog::resend()
{
    if (busy_ || !challenge_ || !challenge_->by_mail() || code_dead_ || countdown_->left() > 0) return;
    errors_.value(PAGE_CODE)->hide();
    busy_ = true;
    sync_buttons();
    const Tag asked = tag();
    QPointer<ReferralDialog> self(this);
    const SecurityApiOptions options{args_.base_url, args_.token};
    const QString id = challenge_->challenge;
    async::spawn(nullptr, [self, asked, options, id]() -> async::Task<> {
        const Outcome<qv::account::Challenge> out = co_await request<qv::account::Challenge, SecurityApiClient>(
            options, [&id](SecurityApiClient& client) { return client.resend(id); });
        if (self)
            self->code_answered(asked, out.answer, out.security ? &*out.security : nullptr, out.failure.get(), true);
    });
}

// Common end of ask_code() and resend(). The resending flag decides whether a challenge counts as
// fresh and which page gets the error.
void ReferralDialog::code_answered(const Tag& asked, const std::optional<qv::account::Challenge>& answer,
                                   const SecurityRefused* refused, const api::ApiError* failure, bool resending)
{
    // Cleared before the check of the tag: Back still works during a request, so the answer may
    // come to another page, and a flag left set would block the main button there.
    busy_ = false;
    // The user has moved on. The challenge is dropped rather than pulling them back to the code
    // page.
    if (!current(asked)) {
        sync_buttons();
        return;
    }
    if (answer) {
        grant(*answer, !resending);
        return;
    }
    const QString page = resending ? PAGE_CODE : error_page();
    if (refused) {
        // The withdrawal texts need info for the minimum; without it the general texts of the same
        // codes are used.
        const QString text = info_ ? challenge_refusal_text(refused->code(), refused->params(), *info_)
                                   : code_refusal_text(refused->code(), refused->params());
        show_error(page, text);
        if (refused->code() == u"rate_limited") {
            // A refused resend can name its own waiting time. With 30 given, the countdown starts
            // again from 30 seconds; without a whole number it is left as it is.
            if (const auto wait = whole_param(refused->params(), "retry_after_s")) countdown_->start(*wait);
        }
        // The service knows of a pending withdrawal that the loaded info may not show yet, so the
        // cards and the table are refreshed.
        if (is_reason(text_reason(refused->params()), qv::account::REASON_WITHDRAWAL_PENDING)) load();
    } else if (failure) {
        show_error(page, send_failure(*failure));
    }
    sync_buttons();
}

// ---- money requests ----

void ReferralDialog::show_challenge(const qv::account::Challenge& challenge)
{
    // Puts the dialog on the code page with a given challenge, by the same path as an answered
    // request.
    grant(challenge, true);
}

// Shows the finished withdrawal and forgets everything that belonged to it. Clearing the request
// id matters most: the next withdrawal would otherwise go out as a repeat of this one.
void ReferralDialog::show_done(const qv::account::WithdrawalCreated& created)
{
    const qv::account::Withdrawal& made = created.withdrawal;
    request_id_.clear();
    challenge_.reset();
    countdown_->stop();
    // The order number falls back to the record's own id when the service gave none.
    done_order_->setText(qv::t(
        u"referral.done.order",
        {{QStringLiteral("order"), made.order_id.value_or(QString::number(made.id))},
         {QStringLiteral("amount"), qv::account::plain_text(made.amount.value_or(Decimal(0))) + u' ' + currency()}}));
    const std::int64_t hours = info_ ? info_->withdrawal.processing_hours : 24;
    done_note_->setText(qv::t(u"referral.done.note", hours));
    // Cleared before show_page(), because without a flow the done page gets no stepper and no Back
    // button. The address and amount go too, so a new withdrawal starts with empty fields.
    flow_.clear();
    address_text_.clear();
    amount_value_.reset();
    show_page(PAGE_DONE);
}

// Sends the withdrawal with the typed code. It needs a live challenge, an accepted amount and a
// code of full length, and checks them again here because Enter reaches it through advance() even
// while the main button is disabled.
void ReferralDialog::send_withdrawal()
{
    const QString digits = common::code_digits(code_->text());
    if (busy_ || !challenge_ || digits.size() != common::CODE_LENGTH || !amount_value_) return;
    // A refusal handled in money_failed() may have emptied the id while the page stayed open, so
    // one is made here if needed.
    if (request_id_.isEmpty()) request_id_ = qv::account::new_request_id();
    busy_ = true;
    errors_.value(PAGE_CODE)->hide();
    sync_buttons();
    const Tag asked = tag();
    QPointer<ReferralDialog> self(this);
    const AccountApiOptions options{args_.base_url, args_.token};
    // The values are copied now. The user can go back and edit during the request, and what is
    // sent must stay what was confirmed.
    const Decimal amount = *amount_value_;
    const QString address = address_text_;
    const QString id = request_id_;
    const QString challenge = challenge_->challenge;
    std::function<void()> on_changed = args_.on_changed;
    async::spawn(nullptr,
                 [self, asked, options, amount, address, id, challenge, digits, on_changed]() -> async::Task<> {
                     const Outcome<qv::account::WithdrawalCreated> out =
                         co_await request<qv::account::WithdrawalCreated, AccountApiClient>(
                             options, [&](AccountApiClient& client) {
                                 return client.create_withdrawal(amount, address, id, challenge, digits);
                             });
                     if (out.answer && on_changed) {
                         // The money moved: the opener reloads its balances whatever the dialog shows now.
                         on_changed();
                     }
                     // The callback above has already run, so the opener hears of a success even
                     // if the dialog is gone. From here on the dialog is needed, and
                     // money_answered() says whether it still shows this request.
                     if (!self || !self->money_answered(asked, id, out.answer.has_value(), bool(out.failure)))
                         co_return;
                     if (out.answer) {
                         // The done page is shown first and load() follows, since fresh info
                         // updates the home page's contents without changing the page.
                         self->show_done(*out.answer);
                         self->load();
                         co_return;
                     }
                     const AccountApiError* refused = out.account ? &*out.account : nullptr;
                     // A wrong code leaves the challenge alive: the field is emptied for another
                     // try, and the challenge and the request id are kept.
                     if (refused && qv::account::is_code_retry(refused->code())) {
                         self->show_error(PAGE_CODE, code_refusal_text(refused->code(), refused->params()));
                         self->code_->clear();
                         self->code_->setFocus();
                     } else if (refused && qv::account::is_code_restart(refused->code())) {
                         self->kill_code();
                     } else {
                         self->money_failed(refused, out.failure.get(), PAGE_CODE);
                     }
                     // money_answered() has cleared busy_ without touching the buttons when it
                     // returns true, and clear() on the field emits no textEdited. The buttons are
                     // therefore brought up to date here.
                     self->sync_buttons();
                 });
}

// Sends the transfer straight from the confirmation page; this flow has no code step. As with a
// withdrawal, the amount and id are copied before the request starts.
void ReferralDialog::send_transfer()
{
    if (busy_ || !amount_value_) return;
    if (request_id_.isEmpty()) request_id_ = qv::account::new_request_id();
    busy_ = true;
    errors_.value(PAGE_CONFIRM)->hide();
    sync_buttons();
    const Tag asked = tag();
    QPointer<ReferralDialog> self(this);
    const AccountApiOptions options{args_.base_url, args_.token};
    const Decimal amount = *amount_value_;
    const QString id = request_id_;
    std::function<void()> on_changed = args_.on_changed;
    async::spawn(nullptr, [self, asked, options, amount, id, on_changed]() -> async::Task<> {
        const Outcome<qv::account::TransferDone> out = co_await request<qv::account::TransferDone, AccountApiClient>(
            options, [&](AccountApiClient& client) { return client.transfer_to_commission(amount, id); });
        // Runs before the check of the dialog, so the opener reloads its balances even after the
        // dialog was closed. The check then also covers a callback that closes it.
        if (out.answer && on_changed) on_changed();
        if (!self || !self->money_answered(asked, id, out.answer.has_value(), bool(out.failure))) co_return;
        if (out.answer) {
            // The operation is complete, so its id must not serve the next one.
            self->request_id_.clear();
            const QString text =
                qv::t(u"referral.transfer.done",
                      {{QStringLiteral("amount"),
                        qv::account::plain_text(out.answer->amount.value_or(Decimal(0))) + u' ' + self->currency()}});
            self->amount_value_.reset();
            // Home comes before the toast, which is anchored to the balance label on that page.
            self->go_home();
            widgets::toast(text, self->balance_);
            self->load();
            co_return;
        }
        self->money_failed(out.account ? &*out.account : nullptr, out.failure.get(), PAGE_CONFIRM);
        self->sync_buttons();
    });
}

// First step after either money request. Returns true when the dialog still shows the request, so
// the caller may present the result. Returns false when the user has moved on; then the state is
// settled here and nothing is shown.
bool ReferralDialog::money_answered(const Tag& asked, const QString& id, bool made, bool unanswered)
{
    busy_ = false;
    // No answer: the money may have moved; the same id repeats the request safely.
    unanswered_ = unanswered;
    if (current(asked)) return true;
    // A late success still spends its id, but only if that is the id held now; a newer one is left
    // alone. The reload then shows the new balance.
    if (made) {
        if (request_id_ == id) request_id_.clear();
        load();
    }
    sync_buttons();
    return false;
}

// Decides what becomes of the request id. A refusal is an answer, so the id is given up. A failure
// without an answer leaves it in place, and a repeat carries the same id.
void ReferralDialog::money_failed(const AccountApiError* refused, const api::ApiError* failure, const QString& page)
{
    if (refused) {
        // The id was already used with other content, for example sent with 50, left unanswered,
        // then sent again with 60. A new id lets the next press go through as an operation of its
        // own.
        if (is_reason(refused->reason(), qv::account::REASON_REQUEST_MISMATCH)) {
            request_id_ = qv::account::new_request_id();
            show_error(page, qv::t(u"referral.err.retry"));
        } else {
            request_id_.clear();
            show_error(page, refused->detail());
            // The refusal reveals a withdrawal that is still pending, so the home page is brought
            // up to date.
            if (is_reason(refused->reason(), qv::account::REASON_WITHDRAWAL_PENDING)) load();
        }
    } else if (failure) {
        show_error(page, send_failure(*failure));
    }
}

// ---- loading ----

void ReferralDialog::load()
{
    // Without a service address there is nothing to ask (the gallery draws given states).
    if (loading_ || args_.base_url.isEmpty()) return;
    // One load at a time: the constructor and showEvent() both schedule one, and the second finds
    // this flag set and returns.
    loading_ = true;
    QPointer<ReferralDialog> self(this);
    const AccountApiOptions options{args_.base_url, args_.token};
    async::spawn(nullptr, [self, options]() -> async::Task<> {
        std::optional<qv::account::ReferralInfo> info;
        // The inner block ends the client's life before the dialog is touched.
        QString failure;
        {
            AccountApiClient client(options);
            try {
                auto asking = client.referral();
                info = co_await std::move(asking);
            } catch (const api::ApiError& error) {
                failure = error.detail();
            }
            client.aclose();
        }
        // Closing the dialog during the request is normal; there is then nothing left to update.
        if (!self) co_return;
        self->loading_ = false;
        if (info) {
            self->show_info(*info);
            co_return;
        }
        // A failed load leaves the earlier info and cards in place and adds the error in the
        // status line, which show_info() hides at the next success.
        self->status_->setText(qv::t(u"referral.err.load", {{QStringLiteral("exc"), failure}}));
        self->status_->show();
    });
}

}  // namespace qv::screens::referral
