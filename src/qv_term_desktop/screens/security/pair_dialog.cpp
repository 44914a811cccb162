/*
 * Shows a pairing code and polls the signers until this computer has joined, the request is
 * dropped or the time runs out. run() waits on one event, answered_, which a button, closing or
 * the destructor sets; approval and expiry only change what is shown and what the primary button
 * will answer. delivered() records which signers confirmed, and the retry button sends the order
 * to the rest. Polling and resending both use the dialog, so run() stops them and waits for their
 * end before it closes a dialog that still exists.
 */
#include "qv_term_desktop/screens/security/pair_dialog.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/signing/signer.h"
#include "qv_term_desktop/runtime/signing/signing_texts.h"
#include "qv_term_desktop/screens/security/devices_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantMap>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.pairing");

// Sets the event when the task that holds it ends in any way.
struct SetOnExit {
    std::shared_ptr<async::Event> event;
    // Locals are destroyed on cancellation too, so run() does not hang on a task it has stopped.
    ~SetOnExit()
    {
        if (event) {
            event->set();
        }
    }
};

}  // namespace

PairDialog::PairDialog(DevicesHooks hooks, QString device, QList<contracts::AccountView> accounts, QString code,
                       std::optional<signing::Group> before, QWidget* parent, std::chrono::milliseconds poll,
                       std::chrono::milliseconds ttl)
    : chrome::ChromeDialog(t(u"pair.title"), parent),
      hooks_(std::move(hooks)),
      device_(std::move(device)),
      accounts_(std::move(accounts)),
      before_(std::move(before)),
      poll_every_(poll),
      ttl_(ttl)
{
    // The code's lifetime counts from construction, not from run() or the first poll.
    built_.start();
    setFixedWidth(PAIR_W);
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(body());
    const int side = design::METRICS.gap_lg + 8;
    column->setContentsMargins(side, design::METRICS.gap_lg, side, design::METRICS.gap_lg);
    column->setSpacing(design::METRICS.gap_md);
    QLabel* instructions = dialogs::label(t(u"pair.instructions"), 13, QStringLiteral("text"), false, true, body());
    column->addWidget(instructions);
    code_ = new QLabel(qv::identity::pair_code_text(code), body());
    code_->setTextFormat(Qt::PlainText);
    code_->setAlignment(Qt::AlignCenter);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // expire() disables the label, and the disabled colour then makes the dead code look faint.
    code_->setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 34px; font-weight: bold; letter-spacing: "
                                        "4px; background: transparent; } QLabel:disabled { color: %2; }")
                             .arg(design::TYPE.mono_stack(), design::colors().text_faint));
    column->addWidget(code_);
    state_ = dialogs::label(t(u"pair.waiting"), 13, QStringLiteral("text_muted"), false, true, body());
    state_->setTextFormat(Qt::PlainText);
    column->addWidget(state_);
    partial_ = dialogs::label(QString(), 12, QStringLiteral("warn"), true, true, body());
    partial_->setTextFormat(Qt::PlainText);
    partial_->hide();
    column->addWidget(partial_);
    auto* row = new QHBoxLayout();
    retry_ = new QPushButton(t(u"security.retry"), body());
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->hide();
    row->addWidget(retry_);
    row->addStretch(1);
    primary_ = chrome::primary_button(t(u"common.close"), body());
    row->addWidget(primary_);
    column->addLayout(row);
    connect(retry_, &QPushButton::clicked, this, &PairDialog::resend);
    connect(primary_, &QPushButton::clicked, this, [this] {
        // Read at the moment of the click, so the same button finishes, asks for a new code or
        // just closes.
        answer(approved_ ? PAIR_APPROVED : expired_ ? PAIR_RENEW : PAIR_CLOSED);
    });
}

PairDialog::~PairDialog()
{
    // Wakes run() when the dialog is destroyed from outside. run() holds its own reference to the
    // event and checks its guarded pointer before it touches a member.
    answered_->set();
}

void PairDialog::delivered(const QList<signing::Delivery>& deliveries, Resend resend)
{
    resend_fn_ = std::move(resend);
    const QList<signing::Delivery> counted = signing::relevant(deliveries);
    still_ = signing::unconfirmed(deliveries);
    confirmed_ = confirmed_signers(counted);
    // Starts the tally afresh, whereas resend() adds to it.
    confirmed_count_ = signing::confirmed(counted);
    show_partial();
}

void PairDialog::show_partial()
{
    const bool open = !still_.isEmpty() && !approved_ && !expired_;
    // With two confirmed and one still open, n is 2 and m is 3.
    partial_->setText(
        t(u"security.devices.partial", QVariantMap{{QStringLiteral("n"), confirmed_count_},
                                                   {QStringLiteral("m"), confirmed_count_ + int(still_.size())}}));
    partial_->setVisible(open);
    retry_->setVisible(open);
}

void PairDialog::resend()
{
    // A holder left from a resend under way blocks another, so the same signers are not asked
    // twice at once.
    if (!resend_fn_ || still_.isEmpty() || resending_) {
        return;
    }
    auto* holder = new QObject(this);
    resending_ = holder;
    resend_stopped_ = std::make_shared<async::Event>();
    // The task sends to its own copy of the list, because expire() may clear still_ meanwhile.
    async::spawn(holder, [this, stopped = resend_stopped_, only = still_]() -> async::Task<> {
        SetOnExit done{stopped};
        QList<signing::Delivery> again;
        try {
            again = co_await resend_fn_(only);
        } catch (const async::Cancelled&) {
            // Passed on before the general handler, so that stopping the task does not show up as
            // a failed delivery.
            throw;
        } catch (const std::exception& error) {
            // still_ is left as it was, so the same signers remain to be retried.
            partial_->setText(signing::failure_text(error));
            co_return;
        }
        const QList<signing::Delivery> counted = signing::relevant(again);
        // Only the signers still open were asked, so the counts add up without doubles. From one
        // confirmed and two open, one more confirmation gives two and one, and the total stays at
        // three.
        confirmed_count_ += signing::confirmed(counted);
        confirmed_.append(confirmed_signers(counted));
        still_ = signing::unconfirmed(again);
        show_partial();
    });
}

async::Task<QString> PairDialog::run()
{
    QPointer<PairDialog> self(this);
    // Copies of the shared events outlive the dialog, which may be destroyed during a wait.
    std::shared_ptr<async::Event> answered = answered_;
    std::shared_ptr<async::Event> poll_stopped = poll_stopped_;
    show();
    raise();
    auto* holder = new QObject(this);
    poll_ = holder;
    async::spawn(holder, [this, poll_stopped]() -> async::Task<> {
        SetOnExit done{poll_stopped};
        co_await poll_loop();
    });
    co_await answered->wait();
    if (!self) {
        co_return PAIR_CLOSED;
    }
    // Taken only now because each resend makes a new event; it is null when none was started.
    std::shared_ptr<async::Event> resend_stopped = resend_stopped_;
    delete poll_.data();
    delete resending_.data();
    // Wait until both have really stopped, so nothing of theirs runs once the dialog is gone.
    co_await poll_stopped->wait();
    if (resend_stopped) {
        co_await resend_stopped->wait();
    }
    // The dialog can also disappear during the waits above, so the pointer is checked again.
    if (!self) {
        co_return PAIR_CLOSED;
    }
    // Closing may lead to reject(), whose answer is ignored because the event is already set.
    self->close();
    co_return self->outcome_;
}

async::Task<> PairDialog::poll_loop()
{
    const signing::Group before = before_.value_or(signing::Group{device_, {}, std::nullopt});
    while (true) {
        // Checked before each request, in milliseconds: with a ttl_ of 600000, a round at 599000
        // still asks and one at 600000 expires the code.
        if (built_.elapsed() >= ttl_.count()) {
            expire();
            co_return;
        }
        std::optional<signing::Group> now;
        try {
            now = co_await signing::status(*hooks_.api, *hooks_.signer, device_, accounts_);
        } catch (const async::Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            // A failed request leaves now empty, so both tests below are skipped and the loop
            // tries again after the pause.
            logger()->warn("состояние группы при ожидании одобрения не получено: {}", error.what());
        }
        // Joining is tested first, so an approval wins over a dropped request seen in the same
        // answer.
        if (now && signing::joined(before, *now)) {
            approve();
            co_return;
        }
        // confirmed_ is read anew in each round, so signers won over by a resend count as well.
        if (now && now->dropped(before, confirmed_)) {
            logger()->info("подписанты сбросили запрос одобрения");
            expire();
            co_return;
        }
        co_await async::sleep(poll_every_);
    }
}

// Does not set answered_: the dialog stays open with the good news until the user closes it.
void PairDialog::approve()
{
    approved_ = true;
    outcome_ = PAIR_APPROVED;
    state_->setText(t(u"pair.done"));
    primary_->setText(t(u"totp.done.button"));
    show_partial();
}

void PairDialog::expire()
{
    expired_ = true;
    outcome_ = PAIR_RENEW;
    // An empty list also makes resend() return at once, since an expired code is not worth sending
    // again.
    still_.clear();
    code_->setEnabled(false);
    state_->setText(t(u"pair.expired"));
    primary_->setText(t(u"pair.new_code"));
    show_partial();
}

void PairDialog::answer(const QString& outcome)
{
    // The first answer stands: closing the dialog after the primary button must not turn a
    // request for a new code into a plain close.
    if (answered_->is_set()) {
        return;
    }
    outcome_ = outcome;
    answered_->set();
}

void PairDialog::reject()
{
    // Closing after expiry answers PAIR_CLOSED in place of the PAIR_RENEW set by expire(); only
    // the primary button asks for a new code.
    answer(approved_ ? PAIR_APPROVED : PAIR_CLOSED);
    chrome::ChromeDialog::reject();
}

}  // namespace qv::screens::security
