/*
 * Drives the sign-in as coroutines that move one dialog between a start, an e-mail and a code
 * page. Requests go through run_request, one at a time; an answer leads to resolve (a session) or
 * enter_step (a further step), a failure to back_to_start or to an error under the field. step_
 * holds the current step, whose ticket the next request sends. run() sleeps on done_, which
 * resolve or reject sets after turning settled_ on, and from then on no request starts.
 */
#include "qv_term_desktop/screens/identity/login_view.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/identity/identity_labels.h"
#include "qv_term_desktop/screens/identity/login_rules.h"
#include "qv_term_desktop/screens/identity/request_runner.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qv::screens::identity {

namespace {

const log::Module logger("qv_term_desktop.screens.identity.login");

QVBoxLayout* page_column(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(12);
    return column;
}

bool is_kind(const QString& kind, std::string_view name)
{
    return kind == QLatin1String(name.data(), qsizetype(name.size()));
}

// The empty sheet for a good field takes the red border off again and gives the field back its
// inherited look.
QString field_sheet(bool bad)
{
    return bad ? QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(design::colors().loss) : QString();
}

// What one sign-in request brought: its answer or the service's refusal; neither when it failed
// otherwise (logged under `failure`).
template <class Answer>
struct StepReply {
    std::optional<Answer> answer;
    std::optional<signin::LoginError> refusal;
};

// Folds the ways a request can end into one value, so callers check `answer`, then `refusal`, and
// treat neither as a general failure. Cancellation is the exception: it passes through as a throw.
template <class Answer, class Send>
async::Task<StepReply<Answer>> step_reply(Send send, const char* failure)
{
    StepReply<Answer> out;
    try {
        // The call itself stands inside the try, so a throw before the first suspension is sorted
        // like a later one.
        auto sending = send();
        out.answer = co_await std::move(sending);
    } catch (const async::Cancelled&) {
        // Swallowing this would hand the caller an empty reply, and it would go on to
        // back_to_start in a dialog that is being closed.
        throw;
    } catch (const signin::LoginError& error) {
        out.refusal = error;
    } catch (const std::exception& error) {
        logger()->warn("{}: {}", failure, error.what());
    }
    co_return out;
}

}  // namespace

LoginDialog::LoginDialog(signin::SessionManager& manager, QWidget* parent)
    : chrome::ChromeDialog(t(u"login.title"), parent), manager_(manager), pages_(new QStackedWidget(body()))
{
    setModal(true);
    setMinimumWidth(LOGIN_WIDTH);
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pages_);
    // The order of these three calls gives the pages their indexes, which must equal PAGE_START 0,
    // PAGE_EMAIL 1 and PAGE_CODE 2.
    pages_->addWidget(build_start());
    pages_->addWidget(build_email());
    pages_->addWidget(build_code());
    pages_->setCurrentIndex(identity::PAGE_START);
    // Built after the pages because it takes resend_, which build_code creates. Its condition is
    // read anew at each call, so it follows busy() and step_ without being told of a change.
    countdown_ = new common::Countdown(resend_, this, [this] { return !busy() && step_ && step_->by_mail(); });
    // Reads fields of the e-mail and code pages and countdown_, so it can run only once all of
    // them exist.
    sync_buttons();
}

QWidget* LoginDialog::build_start()
{
    const design::Palette& c = design::colors();
    auto* page = new QWidget(pages_);
    QVBoxLayout* column = page_column(page);
    column->addWidget(heading_label(t(u"login.title"), page));
    column->addWidget(muted_label(t(u"login.subtitle"), page));
    code_ = new QLabel(page);
    // The code comes from the service; plain text keeps QLabel from guessing that it is rich text
    // and rendering it as markup.
    code_->setTextFormat(Qt::PlainText);
    code_->setAlignment(Qt::AlignCenter);
    // Each arg() fills the lowest marker left, so the calls must keep the order of the numbers;
    // the last one fills %5 and %6 together.
    code_->setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: %2px; font-weight: bold; letter-spacing: "
                                        "3px; border: 1px solid %3; border-radius: %4px; background: %5; color: %6;"
                                        " padding: 6px; }")
                             .arg(design::TYPE.mono_stack())
                             .arg(design::TYPE.size_2xl)
                             .arg(c.border_strong)
                             .arg(design::METRICS.radius_md)
                             .arg(c.surface_2, c.text));
    // The code and its hint have nothing to show until sign_in gets a handle; enter_step and
    // back_to_start hide them again.
    code_->hide();
    column->addWidget(code_);
    code_hint_ = muted_label(t(u"login.code_hint"), page);
    code_hint_->hide();
    column->addWidget(code_hint_);
    status_ = muted_label(QString(), page);
    // Holds room for the status while it is empty, so a short text appearing later does not push
    // the button down.
    status_->setMinimumHeight(40);
    column->addWidget(status_);
    column->addSpacing(design::METRICS.gap_sm);
    QLabel* with = muted_label(t(u"login.with"), page);
    with->setAlignment(Qt::AlignCenter);
    column->addWidget(with);
    telegram_ = new QToolButton(page);
    telegram_->setAutoRaise(true);
    telegram_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    telegram_->setText(t(u"login.telegram_btn"));
    telegram_->setIconSize(QSize(TELEGRAM_MARK, TELEGRAM_MARK));
    telegram_->setIcon(design::brand(QStringLiteral("telegram"), c.dark, TELEGRAM_MARK, devicePixelRatioF()));
    telegram_->setCursor(Qt::PointingHandCursor);
    column->addWidget(telegram_, 0, Qt::AlignHCenter);
    connect(telegram_, &QToolButton::clicked, this, [this] { sign_in(); });
    return page;
}

QWidget* LoginDialog::build_email()
{
    auto* page = new QWidget(pages_);
    QVBoxLayout* column = page_column(page);
    column->addWidget(heading_label(t(u"login.email.title"), page));
    column->addWidget(muted_label(t(u"login.email.subtitle"), page));
    email_ = new QLineEdit(page);
    email_->setPlaceholderText(t(u"login.email.field"));
    column->addWidget(email_);
    email_error_ = error_label(page);
    column->addWidget(email_error_);
    email_submit_ = chrome::primary_button(t(u"login.email.submit"), page);
    column->addWidget(email_submit_);
    column->addStretch(1);
    connect(email_, &QLineEdit::textChanged, this, [this] {
        const QString text = email_->text().trimmed();
        // An empty field is not marked as bad, though the submit button stays disabled for it:
        // "ann@" gets the red border, "" does not.
        email_->setStyleSheet(field_sheet(!text.isEmpty() && !identity::email_looks_valid(text)));
        sync_buttons();
    });
    connect(email_, &QLineEdit::returnPressed, this, [this] { send_email(); });
    connect(email_submit_, &QPushButton::clicked, this, [this] { send_email(); });
    return page;
}

QWidget* LoginDialog::build_code()
{
    auto* page = new QWidget(pages_);
    QVBoxLayout* column = page_column(page);
    code_title_ = heading_label(QString(), page);
    column->addWidget(code_title_);
    code_text_ = muted_label(QString(), page);
    column->addWidget(code_text_);
    code_field_ = common::code_field(t(u"login.code.field"), page);
    column->addWidget(code_field_);
    totp_hint_ = muted_label(t(u"login.totp.no_access"), page);
    column->addWidget(totp_hint_);
    code_error_ = error_label(page);
    column->addWidget(code_error_);
    code_submit_ = chrome::primary_button(t(u"login.code.submit"), page);
    column->addWidget(code_submit_);
    resend_ = common::link(common::resend_label(0), page);
    resend_->setAutoDefault(false);
    column->addWidget(resend_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(code_field_, &QLineEdit::textChanged, this, [this] { sync_buttons(); });
    connect(code_field_, &QLineEdit::returnPressed, this, [this] { send_code(); });
    connect(code_submit_, &QPushButton::clicked, this, [this] { send_code(); });
    connect(resend_, &QPushButton::clicked, this, [this] { send_resend(); });
    return page;
}

// The dialog must outlive this coroutine's wait, because result_ is read from it after done_ is
// set.
async::Task<std::optional<QString>> LoginDialog::run()
{
    show();
    raise();
    activateWindow();
    telegram_->setFocus();
    co_await done_.wait();
    // This is reached after a close as well as after a sign-in, so the returned optional, not the
    // dialog's result code, tells the two apart.
    QDialog::done(QDialog::Accepted);
    co_return result_;
}

int LoginDialog::page() const
{
    return pages_->currentIndex();
}

void LoginDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter belongs to the fields: the dialog must not press a default button as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    chrome::ChromeDialog::keyPressEvent(event);
}

// Stops the work first and reports second: the request is cancelled before done_ wakes run(), so
// no late answer can call resolve. result_ is left alone and stays empty unless a token had
// already arrived.
void LoginDialog::reject()
{
    // task_ is a QPointer, so deleting its object also nulls it and busy() turns false.
    if (task_) {
        // Cancels the request, the poll loop with it; nothing is left running.
        delete task_.data();
    }
    countdown_->stop();
    // After resolve() settled_ is already true; a close at that moment neither drops the token nor
    // sets done_ a second time.
    if (!settled_) {
        settled_ = true;
        done_.set();
    }
    chrome::ChromeDialog::reject();
}

void LoginDialog::run_request(std::function<async::Task<>()> work)
{
    // settled_ counts as well as busy(): a dialog that has given its result must not start another
    // request while it is closing.
    if (busy() || settled_) {
        return;
    }
    identity::run_request(this, task_, std::move(work), [this] { sync_buttons(); });
}

// Derives the enabled state from busy(), settled_, step_ and the field texts, so it has to be
// called after a change to them. The Telegram button is not covered: sign_in disables it and
// back_to_start enables it.
void LoginDialog::sync_buttons()
{
    const bool idle = !busy() && !settled_;
    email_submit_->setEnabled(idle && identity::email_looks_valid(email_->text()));
    code_submit_->setEnabled(idle && common::code_digits(code_field_->text()).size() == common::CODE_LENGTH);
    countdown_->sync();
}

// Ends the dialog with a token. The first result wins, and a later call changes nothing.
void LoginDialog::resolve(const QString& token)
{
    if (settled_) {
        return;
    }
    // Written before done_ is set, because run() returns result_ as soon as it wakes.
    result_ = token;
    settled_ = true;
    countdown_->stop();
    done_.set();
}

void LoginDialog::set_error(QLabel* label, const QString& text)
{
    set_error_text(label, text);
}

void LoginDialog::grow_to_fit()
{
    // The code and its hint appear in a dialog already on screen: it grows to hold them, or the
    // Telegram button under them is cut off.
    if (QLayout* root = layout()) {
        // Recomputes the layout now, so that the sizes asked for below count the labels that were
        // shown a moment ago.
        root->activate();
    }
    // Wrapped text needs more height the narrower it is, so where the layout supports it the
    // height is asked for at the present width.
    const int need = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    // Only growth is applied: at a height of 460 a need of 520 resizes to 520, while a need of 400
    // leaves the dialog, perhaps enlarged by the user, as it is.
    if (need > height()) {
        resize(width(), need);
    }
}

// One task covers the whole wait: it begins a login, shows the code, opens the link and then
// awaits the confirmation under the handle's nonce. busy() therefore holds until the user
// confirms, the login fails or the dialog is closed.
void LoginDialog::sign_in()
{
    if (busy() || settled_) {
        return;
    }
    // Stays disabled through the later pages too; only back_to_start makes it usable again, as the
    // retry button.
    telegram_->setEnabled(false);
    status_->setText(t(u"login.waiting"));
    run_request([this]() -> async::Task<> {
        std::optional<signin::LoginError> failed;
        std::optional<signin::LoginOutcome> outcome;
        try {
            auto beginning = manager_.begin_login();
            const signin::LoginHandle handle = co_await std::move(beginning);
            code_->setText(handle.code);
            code_->show();
            code_hint_->show();
            // A browser that does not open is not reported: the code and the hint stay.
            QDesktopServices::openUrl(QUrl(handle.url));
            status_->setText(t(u"login.waiting") + u'\n' + t(u"login.hint"));
            // Comes after the status text, whose second line also adds to the height needed.
            grow_to_fit();
            auto waiting = manager_.await_confirmation(handle.nonce);
            outcome = co_await std::move(waiting);
        } catch (const async::Cancelled&) {
            throw;
        } catch (const signin::LoginError& error) {
            failed = error;
        } catch (const std::exception& error) {
            logger()->warn("Вход прерван: {}", error.what());
            // A failure that is not a LoginError is given the "generic" reason, so the user still
            // gets a message and the retry button.
            failed = signin::LoginError(QStringLiteral("generic"));
        }
        // Leaving the try without a throw means that either failed or outcome is set, which is
        // what allows *outcome to be read in the other branch.
        if (failed) {
            back_to_start(failed->reason(), failed->params());
        } else {
            proceed(*outcome);
        }
    });
}

void LoginDialog::proceed(const signin::LoginOutcome& outcome)
{
    if (const auto* session = std::get_if<qv::identity::StoredSession>(&outcome)) {
        resolve(session->token);
    } else {
        enter_step(std::get<signin::LoginStep>(outcome));
    }
}

// Shows the page a step calls for: the e-mail page for binding an address, the code page for a
// step that wants a code, and the start page with an error for anything else. It serves the
// confirmation and the answers to a sent address or code alike.
void LoginDialog::enter_step(const signin::LoginStep& step)
{
    // Stored before anything else, since the countdown's condition and the next request read
    // step_, not the argument.
    step_ = step;
    code_->hide();
    code_hint_->hide();
    if (is_kind(step.kind, signin::STEP_EMAIL_BIND)) {
        set_error(email_error_, QString());
        pages_->setCurrentIndex(identity::PAGE_EMAIL);
        email_->setFocus();
        sync_buttons();
        return;
    }
    if (!step.wants_code()) {
        // back_to_start also resets the step_ stored above, so the ticket of a step that cannot be
        // shown is not kept.
        back_to_start(QStringLiteral("unsupported_step"));
        return;
    }
    const bool totp = is_kind(step.kind, signin::STEP_TOTP);
    code_title_->setText(identity::step_title_text(step));
    const QString text = identity::step_body_text(step);
    code_text_->setText(text);
    code_text_->setVisible(!text.isEmpty());
    totp_hint_->setVisible(totp);
    resend_->setVisible(step.by_mail());
    // Two code steps can follow each other on the same page, so the digits and the error of the
    // former must go.
    code_field_->clear();
    set_error(code_error_, QString());
    // The optional 64-bit delay is bounded before it is narrowed to int: missing or -5 gives 0, 90
    // stays 90, and a value beyond 32 bits becomes INT32_MAX instead of wrapping.
    countdown_->start(int(std::clamp<std::int64_t>(step.resend_after_s.value_or(0), 0, INT32_MAX)));
    pages_->setCurrentIndex(identity::PAGE_CODE);
    code_field_->setFocus();
    sync_buttons();
}

// Gives up the current sign-in and shows why on the start page. With step_ gone, send_email,
// send_code and send_resend return at once, so only a new sign_in can go on.
void LoginDialog::back_to_start(const QString& reason, const nlohmann::ordered_json& params)
{
    step_.reset();
    countdown_->stop();
    code_->hide();
    code_hint_->hide();
    pages_->setCurrentIndex(identity::PAGE_START);
    status_->setText(common::login_error_text(reason, params));
    telegram_->setText(t(u"login.retry"));
    telegram_->setEnabled(true);
    sync_buttons();
}

// Sorts a refusal into one that ends the sign-in and one that leaves the user on the page with a
// text in `label`. Being rate limited is of the second sort and starts the countdown besides.
void LoginDialog::refused(const signin::LoginError& error, QLabel* label)
{
    // "generic" is what a broken protocol or an unreadable reply comes to: that sign-in cannot
    // go on, so it starts over like the restart reasons.
    if (identity::restarts(error.reason()) || error.reason() == u"generic") {
        back_to_start(error.reason(), error.params());
        return;
    }
    if (error.reason() == u"rate_limited") {
        const auto it = error.params().find("retry_after_s");
        if (it != error.params().end() && it->is_number_integer()) {
            // An unsigned value is capped before the conversion, because one above the signed
            // 64-bit range would turn negative and end up as no wait: 2^63 gives INT32_MAX, 30
            // stays 30, and a signed -3 becomes 0 below.
            const auto seconds = it->is_number_unsigned()
                                     ? std::int64_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT32_MAX))
                                     : it->get<std::int64_t>();
            countdown_->start(int(std::clamp<std::int64_t>(seconds, 0, INT32_MAX)));
        }
    }
    set_error(label, common::login_error_text(error.reason(), error.params()));
}

void LoginDialog::send_email()
{
    const QString address = email_->text().trimmed();
    // Enter in the field arrives here even while the button is disabled, so the button's
    // conditions are checked again.
    if (busy() || !step_ || !identity::email_looks_valid(address)) {
        return;
    }
    set_error(email_error_, QString());
    // The ticket and the address are copied into the task, since step_ may be replaced and the
    // field edited before the reply comes.
    const QString ticket = step_->ticket;
    run_request([this, ticket, address]() -> async::Task<> {
        const auto reply = co_await step_reply<signin::LoginStep>(
            [&] { return manager_.submit_email(ticket, address); }, "Шаг входа не пройден");
        if (reply.answer) {
            enter_step(*reply.answer);
        } else if (reply.refusal) {
            refused(*reply.refusal, email_error_);
        } else {
            // Neither an answer nor a refusal: step_reply has logged the cause, and the dialog
            // starts over.
            back_to_start(QStringLiteral("generic"));
        }
    });
}

// Sends the digits taken from the field, not its raw text, and only when there are exactly
// CODE_LENGTH of them. The answer may be a session or one more step, so it goes to proceed.
void LoginDialog::send_code()
{
    const QString digits = common::code_digits(code_field_->text());
    if (busy() || !step_ || digits.size() != common::CODE_LENGTH) {
        return;
    }
    set_error(code_error_, QString());
    const QString ticket = step_->ticket;
    run_request([this, ticket, digits]() -> async::Task<> {
        const auto reply = co_await step_reply<signin::LoginOutcome>(
            [&] { return manager_.submit_code(ticket, digits); }, "Шаг входа не пройден");
        if (reply.answer) {
            proceed(*reply.answer);
        } else if (reply.refusal) {
            // A refused code is wiped whatever the reason, which keeps the submit button disabled
            // until a full code is entered again.
            code_field_->clear();
            refused(*reply.refusal, code_error_);
        } else {
            back_to_start(QStringLiteral("generic"));
        }
    });
}

// Asks for another e-mailed code without leaving the page. The link works only for a step sent by
// mail, and only once the countdown has run out.
void LoginDialog::send_resend()
{
    if (busy() || !step_ || !step_->by_mail() || countdown_->left() > 0) {
        return;
    }
    set_error(code_error_, QString());
    const QString ticket = step_->ticket;
    run_request([this, ticket]() -> async::Task<> {
        const auto reply =
            co_await step_reply<signin::LoginStep>([&] { return manager_.resend(ticket); }, "Новый код не запрошен");
        if (reply.refusal) {
            refused(*reply.refusal, code_error_);
            co_return;
        }
        if (!reply.answer) {
            back_to_start(QStringLiteral("generic"));
            co_return;
        }
        // The new step replaces the old one, so the next send_code uses the ticket that came with
        // the new code.
        step_ = *reply.answer;
        const QString text = identity::step_body_text(*step_);
        code_text_->setText(text);
        code_text_->setVisible(!text.isEmpty());
        countdown_->start(int(std::clamp<std::int64_t>(step_->resend_after_s.value_or(0), 0, INT32_MAX)));
        // When the mail failed, the body text set above already says so, and a note that the code
        // was resent would contradict it. The note borrows the error label.
        if (!step_->mail_failed()) {
            set_error(code_error_, t(u"login.code.resent"));
        }
    });
}

}  // namespace qv::screens::identity
