/*
 * Drives a dialog that confirms an account change with a code. run() shows it, spawns the first
 * step and waits for an event; steps run one at a time through spawn_step(), with start() fetching
 * the challenge and change_step() sending the change. challenge_, final_ and restart_label_ say
 * what the user may do next, and subclasses draw that in evaluate(). Closing settles the shared
 * Run, after which run() closes the client and returns the summary, even if the dialog is gone.
 */
#include "qv_term_desktop/screens/security/code_wizard.h"

#include "qv_term_desktop/async/event.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/common/code_texts.h"
#include "qv_term_desktop/screens/security/security_texts.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.wizard");

QString status_style(const QString& role)
{
    return QStringLiteral("font-size: 12px; color: %1; background: transparent;").arg(design::colors().role(role));
}

}  // namespace

bool six_digits(const QLineEdit* field)
{
    return common::code_digits(field->text()).size() == common::CODE_LENGTH;
}

// A failed mail outranks the given key. A missing address is shown as empty text.
QString sent_text(bool mail_failed, const std::optional<QString>& email, QStringView key)
{
    if (mail_failed) {
        return t(u"login.code.not_sent");
    }
    return t(key, QVariantMap{{QStringLiteral("email"), email.value_or(QString())}});
}

// What `run` waits for; it outlives the wizard so that the run can close the client after the
// wizard is gone.
struct CodeWizard::Run {
    // Set once, by settle(), after result has been filled in.
    async::Event done;
    std::optional<qv::account::SecuritySummary> result;
    std::unique_ptr<qv::account::SecurityApiClient> client;
    // Tells "not asked yet" from "the factory gave nothing", so client() calls the factory just
    // once.
    bool made = false;
};

// Builds the frame around the pages; subclasses add the pages in their own constructors.
// evaluate() is not called here, because a virtual call from this constructor would not reach the
// subclass.
CodeWizard::CodeWizard(ClientFactory api, const QString& title, QWidget* parent)
    : chrome::ChromeDialog(title, parent), api_(std::move(api)), run_(std::make_shared<Run>())
{
    setFixedWidth(WIZARD_W);
    setWindowModality(Qt::WindowModal);
    layout_ = new QVBoxLayout(body());
    layout_->setContentsMargins(design::METRICS.gap_lg + 8, design::METRICS.gap_lg, design::METRICS.gap_lg + 8,
                                design::METRICS.gap_lg);
    layout_->setSpacing(design::METRICS.gap_md);
    pages_ = new QStackedWidget(body());
    layout_->addWidget(pages_);
    status_ = new QLabel(body());
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    // Reserves two lines, so a message of that length does not move the buttons.
    status_->setMinimumHeight(QFontMetrics(status_->font()).lineSpacing() * 2 + 2);
    status_->setStyleSheet(status_style(QStringLiteral("text_muted")));
    layout_->addWidget(status_);
    foot_ = new QHBoxLayout();
    foot_->setContentsMargins(0, 0, 0, 0);
    resend_ = common::link(common::resend_label(0), body());
    foot_->addWidget(resend_);
    foot_->addStretch(1);
    primary_ = chrome::primary_button(QString(), body());
    primary_->setDefault(true);
    foot_->addWidget(primary_);
    layout_->addLayout(foot_);
    countdown_ = new common::Countdown(resend_, this, [this] { return resend_allowed(); });
    connect(resend_, &QPushButton::clicked, this, &CodeWizard::press_resend);
    // The lambda makes the virtual call at click time, when the subclass is complete.
    connect(primary_, &QPushButton::clicked, this, [this] { press(); });
}

CodeWizard::~CodeWizard()
{
    // Destroyed without closing (its parent went): the run ends with nothing.
    settle();
}

// Holds its own share of the Run and a guarded pointer to the wizard, which may be destroyed
// during the wait. After the wait the members are reached only through self.
async::Task<std::optional<qv::account::SecuritySummary>> CodeWizard::run()
{
    std::shared_ptr<Run> state = run_;
    QPointer<CodeWizard> self(this);
    show();
    raise();
    activateWindow();
    spawn_start();
    std::exception_ptr failure;
    try {
        co_await state->done.wait();
    } catch (...) {
        // Kept and thrown again at the end, so that the dialog and the client are closed on this
        // path too.
        failure = std::current_exception();
    }
    if (self) {
        // Does for a failed or cancelled wait what reject() does on a normal close.
        self->cancel_step();
        self->forget();
        self->close();
    }
    if (state->client) {
        state->client->aclose();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return state->result;
}

void CodeWizard::spawn_start()
{
    spawn_step([this]() -> async::Task<> { co_await start_step(); });
}

int CodeWizard::page() const
{
    return pages_->currentIndex();
}

// The running step goes first, so it cannot resume in a closing dialog. settle() then releases
// run() with result_, which is empty unless a change succeeded.
void CodeWizard::reject()
{
    cancel_step();
    countdown_->stop();
    forget();
    settle();
    chrome::ChromeDialog::reject();
}

// The first call wins: the destructor also calls this after reject() has, and must not touch the
// result again.
void CodeWizard::settle()
{
    if (run_->done.is_set()) {
        return;
    }
    run_->result = result_;
    run_->done.set();
}

// Deletes the object the step was spawned on. The guard in spawn_step() sees this and keeps the
// rest of the step away from the wizard.
void CodeWizard::cancel_step()
{
    if (step_) {
        delete step_.data();
    }
    step_ = nullptr;
}

// Runs one step at a time; a call during a running step is dropped, not queued. Steps have to
// handle ApiError themselves, since just ValidationError is caught here.
void CodeWizard::spawn_step(Step step)
{
    if (busy()) {
        return;
    }
    auto* holder = new QObject(this);
    step_ = holder;
    QPointer<QObject> guard(holder);
    async::spawn(holder, [this, guard, step = std::move(step)]() -> async::Task<> {
        std::optional<api::ApiError> broken;
        try {
            co_await step();
        } catch (const wire::ValidationError& error) {
            // A reply of a shape the service never sends: a fault on its side.
            logger()->warn("ответ сервиса безопасности не прочитан: {}", error.what());
            broken = api::ApiError(500, QString());
        }
        // The holder is gone when the step was cancelled or the wizard destroyed, so nothing of
        // this may be used any more.
        if (!guard) {
            co_return;
        }
        // Cleared before fail() and evaluate(), so the controls are drawn for a finished step.
        step_ = nullptr;
        // Deleted later, not at once, because this coroutine is still running on the holder.
        guard->deleteLater();
        if (broken) {
            fail(*broken);
        }
        evaluate();
    });
    // A step can finish before spawn returns; step_ is then already empty and the controls are
    // drawn. Otherwise this shows the busy state.
    if (step_ == holder) {
        evaluate();
    }
}

// Creates the client on first use and keeps it in the Run, so that run() can close it without the
// wizard. A null result is kept and not tried again.
qv::account::SecurityApiClient* CodeWizard::client()
{
    if (!run_->made) {
        run_->made = true;
        run_->client = api_ ? api_() : nullptr;
    }
    return run_->client.get();
}

// Creates the label that start() writes to and the field that code_ready() reads, so it has to run
// before either.
void CodeWizard::add_code_step(QVBoxLayout* page, const QString& placeholder)
{
    QWidget* pane = page->parentWidget();
    code_text_ = muted(t(u"security.loading"), 13, pane);
    page->addWidget(code_text_);
    code_field_ = common::code_field(placeholder, pane);
    page->addWidget(code_field_);
}

bool CodeWizard::code_ready() const
{
    return challenge_ && six_digits(code_field_);
}

// True means that the service accepted and result_ holds the new summary. A refusal goes to the
// callback first; without a client the result is false and the callback is not called.
async::Task<bool> CodeWizard::change_step(SummaryCall send, std::function<void(const api::ApiError&)> refused)
{
    qv::account::SecurityApiClient* api = client();
    if (!api) {
        co_return false;
    }
    try {
        qv::account::SecuritySummary summary = co_await send(*api);
        result_ = std::move(summary);
    } catch (const api::ApiError& error) {
        refused(error);
        co_return false;
    }
    co_return true;
}

void CodeWizard::set_primary(const QString& text, bool enabled)
{
    primary_->setText(text);
    primary_->setEnabled(enabled);
}

// Sets the button for a final failure or a restart and returns whether the wizard is stuck. On
// false the button is left for the caller to set.
bool CodeWizard::primary_when_stuck()
{
    if (final_) {
        set_primary(t(u"common.close"), true);
    } else if (!restart_label_.isEmpty()) {
        set_primary(restart_label_, !busy());
    }
    return stuck();
}

void CodeWizard::code_refused(const api::ApiError& error, QLineEdit* field)
{
    field->clear();
    fail(error);
    // Comes after fail(), whose evaluate() may enable or disable the field.
    focus_code();
}

void CodeWizard::resent(const qv::account::Challenge& challenge)
{
    code_text_->setText(explain(challenge));
}

// Begins anew: old challenge, codes, countdown and failure state go before a new challenge is
// requested, so it serves the first start and a restart alike.
async::Task<> CodeWizard::start(std::string_view purpose)
{
    QLabel* explanation = code_text_;
    restart_label_.clear();
    final_ = false;
    forget();
    countdown_->stop();
    clear_codes();
    go_to(0);
    clear_status();
    explanation->setText(t(u"security.loading"));
    qv::account::SecurityApiClient* api = client();
    if (!api) {
        explanation->clear();
        show_error(t(u"common.no_connection"));
        // No redraw is needed here, since spawn_step() calls evaluate() when the step ends.
        final_ = true;
        co_return;
    }
    try {
        qv::account::Challenge challenge =
            co_await api->challenge(QString::fromLatin1(purpose.data(), qsizetype(purpose.size())));
        challenge_ = std::move(challenge);
    } catch (const api::ApiError& error) {
        explanation->clear();
        // There is no challenge to go on with, so "before" makes even an unclassified error offer
        // a retry.
        fail(error, true);
        co_return;
    }
    explanation->setText(explain(*challenge_));
    start_countdown(challenge_->resend_after_s);
    // Redraws with the challenge in place first, so that the code field is enabled when it gets
    // the focus.
    evaluate();
    focus_code();
}

// Sorts a refusal: a final code leaves just closing, a restart code requires a new challenge, and
// any other error keeps the challenge so the user can correct the entry. The order matters, as a
// final code must not offer a restart.
void CodeWizard::fail(const api::ApiError& error, bool before)
{
    const QString code = refusal_code(error);
    show_error(refusal_text(error));
    if (is_final_code(code)) {
        final_ = true;
        forget();
    } else if (is_restart_code(code)) {
        restart_with(t(u"totp.restart"));
    } else if (before) {
        restart_label_ = t(u"security.retry");
    }
    // Separate from the sorting above, as it sets the wait before resending: a retry_after_s of 90
    // starts a countdown of 90 seconds. Just SecurityRefused carries the parameters.
    if (code == QLatin1String("rate_limited")) {
        if (const auto* refused = dynamic_cast<const qv::account::SecurityRefused*>(&error)) {
            const auto it = refused->params().find("retry_after_s");
            if (it != refused->params().end() && it->is_number_integer()) {
                start_countdown(it->get<std::int64_t>());
            }
        }
    }
    evaluate();
}

void CodeWizard::restart_with(const QString& label)
{
    restart_label_ = label;
    forget();
}

void CodeWizard::start_countdown(const std::optional<std::int64_t>& seconds)
{
    // No value and negative values give 0, and 100000 is cut to 86400, one day. This also keeps
    // the cast to int in range.
    countdown_->start(int(std::clamp<std::int64_t>(seconds.value_or(0), 0, 24 * 3600)));
}

void CodeWizard::forget()
{
    challenge_.reset();
}

// Also handed to the countdown, so the link and press_resend() follow one rule. challenge_ is
// tested before it is used.
bool CodeWizard::resend_allowed() const
{
    return challenge_ && challenge_->by_mail() && !busy() && !stuck();
}

async::Task<> CodeWizard::resend_step()
{
    qv::account::SecurityApiClient* api = client();
    if (!api || !challenge_) {
        co_return;
    }
    try {
        qv::account::Challenge fresh = co_await api->resend(challenge_->challenge);
        // The new challenge replaces the old one, and later sends use it. On an error the old one
        // stays unless fail() drops it.
        challenge_ = std::move(fresh);
    } catch (const api::ApiError& error) {
        fail(error);
        co_return;
    }
    resent(*challenge_);
    start_countdown(challenge_->resend_after_s);
    // Without this test the note would claim a new mail although sending it failed.
    if (!challenge_->mail_failed()) {
        show_note(t(u"login.code.resent"));
    }
}

// Tests the rule and the remaining time itself, not relying on the link being disabled.
void CodeWizard::press_resend()
{
    if (!resend_allowed() || countdown_->left() > 0) {
        return;
    }
    clear_status();
    spawn_step([this]() -> async::Task<> { co_await resend_step(); });
}

void CodeWizard::show_error(const QString& text)
{
    status_->setStyleSheet(status_style(QStringLiteral("loss")));
    status_->setText(text);
}

void CodeWizard::show_note(const QString& text)
{
    status_->setStyleSheet(status_style(QStringLiteral("text_muted")));
    status_->setText(text);
}

void CodeWizard::clear_status()
{
    status_->clear();
}

// The page's index is the order of the calls, which subclasses match with their page constants.
QVBoxLayout* CodeWizard::add_page(const QString& heading)
{
    const common::Page page = common::page(pages_);
    if (!heading.isEmpty()) {
        page.layout->addWidget(dialogs::label(heading, 15, QStringLiteral("text"), true, true, page.pane));
    }
    pages_->addWidget(page.pane);
    return page.layout;
}

void CodeWizard::add_done_page()
{
    const common::Page page = common::page(pages_);
    auto* mark = new QLabel(page.pane);
    mark->setPixmap(dialogs::check_disc(DONE_MARK, design::colors().profit, QStringLiteral("#ffffff")));
    mark->setAlignment(Qt::AlignCenter);
    page.layout->addWidget(mark);
    done_text_ = dialogs::label(QString(), 15, QStringLiteral("text"), true, true, page.pane);
    done_text_->setTextFormat(Qt::PlainText);
    done_text_->setAlignment(Qt::AlignCenter);
    page.layout->addWidget(done_text_);
    pages_->addWidget(page.pane);
}

void CodeWizard::set_done_text(const QString& text)
{
    done_text_->setText(text);
}

QLabel* CodeWizard::muted(const QString& text, int px, QWidget* parent)
{
    QLabel* label = dialogs::label(text, px, QStringLiteral("text_muted"), false, true, parent);
    // Plain text shows any tags in the text as written instead of applying them.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Return follows the same condition as a click, the enabled button, so it cannot submit an
// incomplete form.
void CodeWizard::watch_field(QLineEdit* field)
{
    connect(field, &QLineEdit::textChanged, this, [this] { evaluate(); });
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (primary_->isEnabled()) {
            press();
        }
    });
}

// Clears the message, so a text for the new page has to be set after this call.
void CodeWizard::go_to(int index)
{
    pages_->setCurrentIndex(index);
    clear_status();
    evaluate();
}

// Fits the height to the current texts at the present width. A size chosen by the user is left
// alone.
void CodeWizard::refit()
{
    if (user_sized()) {
        return;
    }
    // Makes the layout ask each child for its size again, as texts and visibility may have changed
    // since the last pass.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->updateGeometry();
    }
    layout()->activate();
    // Wrapped labels need more height at a smaller width, so the height is computed for the width;
    // without such an answer the size hint is used.
    const int wanted = layout()->hasHeightForWidth() ? layout()->heightForWidth(width()) : -1;
    resize(width(), wanted > 0 ? wanted : sizeHint().height());
}

}  // namespace qv::screens::security
