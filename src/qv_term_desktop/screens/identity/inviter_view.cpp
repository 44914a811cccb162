/*
 * Runs the dialog as a coroutine: run shows it and waits on done_, while the buttons start
 * requests that write outcome_, final_ and the status line. After a change, sync derives the state
 * of the field and buttons from the current page, final_ and busy(). finish sets done_, upon which
 * run closes the dialog and returns outcome_. An applied code first shows the done page and waits
 * for another press; a skip finishes at once.
 */
#include "qv_term_desktop/screens/identity/inviter_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/identity/inviter_rules.h"
#include "qv_term_desktop/screens/identity/request_runner.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::screens::identity {

namespace {

const log::Module logger("qv_term_desktop.screens.identity.inviter");

namespace parts = qv::dialogs;

// The code or the status of a failed request, for the log.
std::string failure_of(const api::ApiError& error)
{
    const QString code = refusal_code(error);
    return code.isEmpty() ? std::to_string(error.status()) : code.toStdString();
}

}  // namespace

// The outcome starts as closed, so leaving before a request succeeds needs no further bookkeeping.
ReferralCodeDialog::ReferralCodeDialog(ClientFactory factory, QWidget* parent)
    : chrome::ChromeDialog(t(u"referral_code.title"), parent),
      factory_(std::move(factory)),
      pages_(new QStackedWidget(body())),
      outcome_(QString::fromLatin1(OUTCOME_CLOSED))
{
    setModal(true);
    setFixedWidth(INVITER_WIDTH);
    const design::Metrics& m = design::METRICS;
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(m.gap_lg + 8, m.gap_lg, m.gap_lg + 8, m.gap_lg);
    column->setSpacing(m.gap_md);
    // The order of adding sets the page indexes: the form must come first to match PAGE_FORM and
    // the done page second to match PAGE_DONE.
    pages_->addWidget(build_form());
    pages_->addWidget(build_done());
    column->addWidget(pages_);
    status_ = dialogs::label(QString(), 12, QStringLiteral("loss"), false, true, body());
    status_->setTextFormat(Qt::PlainText);
    // Room for two lines is reserved even while the status is empty.
    status_->setMinimumHeight(2 * status_->fontMetrics().lineSpacing() + 2);
    column->addWidget(status_);
    auto* row = new QHBoxLayout;
    skip_ = common::link(t(u"referral_code.skip"), body());
    // Keeps the link from acting as the dialog's default button.
    skip_->setAutoDefault(false);
    primary_ = chrome::primary_button(t(u"referral_code.apply"), body());
    row->addWidget(skip_);
    row->addStretch(1);
    row->addWidget(primary_);
    column->addLayout(row);
    connect(primary_, &QPushButton::clicked, this, [this] { press_primary(); });
    connect(skip_, &QPushButton::clicked, this, [this] { skip(); });
    // Comes last because sync uses the field, both buttons and the pages without null checks.
    sync();
}

ReferralCodeDialog::~ReferralCodeDialog() = default;

QWidget* ReferralCodeDialog::build_form()
{
    const common::Page page = common::page(pages_);
    page.layout->addWidget(
        dialogs::label(t(u"referral_code.title"), 15, QStringLiteral("text"), true, true, page.pane));
    page.layout->addWidget(
        dialogs::label(t(u"referral_code.hint"), 12, QStringLiteral("text_muted"), false, true, page.pane));
    page.layout->addSpacing(design::METRICS.gap_xs);
    page.layout->addWidget(
        dialogs::label(t(u"referral_code.field"), 12, QStringLiteral("text_muted"), false, false, page.pane));
    field_ = new QLineEdit(page.pane);
    field_->setMaxLength(INPUT_MAX);
    // Digits and blanks only, so a UID can be typed in groups; the blanks are removed before it is
    // checked or sent.
    field_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]{0,%1}").arg(INPUT_MAX)), field_));
    field_->setMinimumHeight(30);
    field_->setStyleSheet(QStringLiteral("QLineEdit { font-family: %1; font-size: %2px; }")
                              .arg(design::TYPE.mono_stack())
                              .arg(design::TYPE.size_lg));
    page.layout->addWidget(field_);
    page.layout->addStretch(1);
    // Editing drops the message about the previous attempt and checks the length again for the
    // primary button.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        status_->clear();
        sync();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { press_primary(); });
    return page.pane;
}

QWidget* ReferralCodeDialog::build_done()
{
    const design::Palette& c = design::colors();
    const common::Page page = common::page(pages_);
    auto* mark = new QLabel(page.pane);
    mark->setPixmap(dialogs::check_disc(DONE_MARK, c.profit, QStringLiteral("#ffffff")));
    mark->setAlignment(Qt::AlignCenter);
    page.layout->addWidget(mark);
    done_text_ = dialogs::label(QString(), 15, QStringLiteral("text"), true, true, page.pane);
    // The text will contain a value returned by the request, so it is not to be read as markup.
    done_text_->setTextFormat(Qt::PlainText);
    done_text_->setAlignment(Qt::AlignCenter);
    page.layout->addWidget(done_text_);
    page.layout->addStretch(1);
    return page.pane;
}

// Meant for one run per dialog, since done_ is set once and is not reset here.
async::Task<QString> ReferralCodeDialog::run()
{
    show();
    raise();
    activateWindow();
    field_->setFocus();
    co_await done_.wait();
    // The dialog result is Accepted whatever happened; callers tell the cases apart by the
    // returned outcome.
    QDialog::done(QDialog::Accepted);
    // A dialog left without a request has never made a client, so there is nothing to close.
    if (client_) {
        client_->aclose();
    }
    co_return outcome_;
}

int ReferralCodeDialog::page() const
{
    return pages_->currentIndex();
}

// The client is made on the first request and reused for retries; the factory has to return one,
// as the result is dereferenced.
qv::account::AccountApiClient& ReferralCodeDialog::client()
{
    if (!client_) {
        client_ = factory_();
    }
    return *client_;
}

// The done page is tested before final_, and both keep the primary button enabled, because it then
// only closes the dialog. On the form it needs ten characters after blanks are removed, so "12345
// 67890" enables it and "12345 6789" does not.
void ReferralCodeDialog::sync()
{
    const bool done = page() == PAGE_DONE;
    field_->setEnabled(!final_ && !done && !busy());
    skip_->setVisible(!final_ && !done);
    skip_->setEnabled(!busy());
    if (done) {
        primary_->setText(t(u"totp.done.button"));
        primary_->setEnabled(true);
    } else if (final_) {
        primary_->setText(t(u"common.close"));
        primary_->setEnabled(true);
    } else {
        primary_->setText(t(u"referral_code.apply"));
        primary_->setEnabled(!busy() && uid_of(field_->text()).size() == 10);
    }
    // The status and page texts wrap, so the height is worked out for the fixed width. A dialog
    // the user has sized is left as it is.
    if (!user_sized()) {
        const int height =
            layout() && layout()->hasHeightForWidth() ? layout()->heightForWidth(width()) : sizeHint().height();
        resize(width(), std::max(height, minimumSizeHint().height()));
    }
}

void ReferralCodeDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter is the field's own (it acts as the primary button).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the key here stops QDialog from clicking a default button on Enter.
        event->accept();
        return;
    }
    chrome::ChromeDialog::keyPressEvent(event);
}

// Both a finished request and reject may arrive here; settled_ lets only the first set the event.
void ReferralCodeDialog::finish()
{
    if (!settled_) {
        settled_ = true;
        done_.set();
    }
}

// Deleting the task clears the QPointer too, so busy() is false from here on. This comes before
// finish, so no request is still running when run wakes. Closing from the done page still reports
// applied, as outcome_ is not touched.
void ReferralCodeDialog::reject()
{
    if (task_) {
        delete task_.data();
    }
    finish();
    chrome::ChromeDialog::reject();
}

// task_ is handed over because busy() reads it, and sync because the buttons depend on busy().
void ReferralCodeDialog::run_request(std::function<async::Task<>()> work)
{
    identity::run_request(this, task_, std::move(work), [this] { sync(); });
}

// Serves as apply, close or done, depending on the state. Enter in the field comes here directly,
// past the button's enabled state, so the busy and length conditions are repeated.
void ReferralCodeDialog::press_primary()
{
    if (page() == PAGE_DONE || final_) {
        finish();
        return;
    }
    const QString uid = uid_of(field_->text());
    if (busy() || uid.size() != 10) {
        return;
    }
    // A UID of the right length can still be invalid, for example with a leading zero; it is
    // refused without a request.
    if (!uid_valid(uid)) {
        status_->setText(t(u"referral_code.err.invalid_uid"));
        return;
    }
    // The coroutine reads this and uid from the lambda object, which must therefore live until the
    // coroutine ends.
    run_request([this, uid]() -> async::Task<> {
        QString attached;
        try {
            auto applying = client().apply_referral_code(uid);
            attached = co_await std::move(applying);
        } catch (const async::Cancelled&) {
            // A cancelled request passes through without a message or a new outcome, as the dialog
            // is being closed.
            throw;
        } catch (const api::ApiError& error) {
            logger()->info("Код пригласившего не принят: {}", failure_of(error));
            // Once final, the dialog stays final: a later refusal with another code cannot reopen
            // the form.
            final_ = final_ || is_final(refusal_code(error));
            status_->setText(refusal_text(error));
            co_return;
        } catch (const std::exception& error) {
            logger()->warn("Код пригласившего не отправлен: {}", error.what());
            status_->setText(t(u"referral_code.err.no_answer"));
            co_return;
        }
        logger()->info("Пригласивший привязан из терминала");
        // Set before the page changes, so closing the done page in any way still returns applied.
        outcome_ = QString::fromLatin1(OUTCOME_APPLIED);
        done_text_->setText(t(u"referral_code.done", QVariantMap{{QStringLiteral("uid"), attached}}));
        pages_->setCurrentIndex(PAGE_DONE);
        status_->clear();
    });
}

// Refused once the offer is over, when only closing remains.
void ReferralCodeDialog::skip()
{
    if (busy() || final_) {
        return;
    }
    run_request([this]() -> async::Task<> {
        try {
            auto skipping = client().skip_referral();
            co_await std::move(skipping);
        } catch (const async::Cancelled&) {
            throw;
        } catch (const api::ApiError& error) {
            logger()->info("Пропуск кода пригласившего не принят: {}", failure_of(error));
            // A final refusal of the skip also turns the primary button into close.
            final_ = final_ || is_final(refusal_code(error));
            status_->setText(refusal_text(error));
            co_return;
        } catch (const std::exception& error) {
            logger()->warn("Пропуск кода пригласившего не отправлен: {}", error.what());
            status_->setText(t(u"referral_code.err.no_answer"));
            co_return;
        }
        logger()->info("Код пригласившего пропущен");
        outcome_ = QString::fromLatin1(OUTCOME_SKIPPED);
        // There is no page to confirm a skip, so run is woken right away.
        finish();
    });
}

}  // namespace qv::screens::identity
