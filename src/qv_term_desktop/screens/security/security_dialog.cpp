/*
 * Builds the account-security dialog and keeps it in step with two shared states, the account
 * summary and the freeze. The summary source notifies show_source, which picks between hiding the
 * account part, a loading or failure line, and show_summary. The buttons start coroutines through
 * act, which lets one action run at a time; a wizard or a freeze ends with a new summary, handed
 * to accept_summary and so back to the source. Changes in content end in fit, which resizes the
 * dialog unless the user has sized it. The session, device and journal blocks load by themselves
 * and only ask for a refit.
 */
#include "qv_term_desktop/screens/security/security_dialog.h"

#include "qv_term_desktop/async/worker.h"
#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/prefs.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/security/antiphishing_wizard.h"
#include "qv_term_desktop/screens/security/devices_block.h"
#include "qv_term_desktop/screens/security/email_wizard.h"
#include "qv_term_desktop/screens/security/freeze_dialog.h"
#include "qv_term_desktop/screens/security/security_blocks.h"
#include "qv_term_desktop/screens/security/security_texts.h"
#include "qv_term_desktop/screens/security/totp_wizard.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantMap>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.dialog");

// Holds the one open dialog. The guarded pointer turns null when the dialog is destroyed, so a
// deleted dialog can't be handed out again.
QPointer<SecurityDialog>& the_dialog()
{
    static QPointer<SecurityDialog> dialog;
    return dialog;
}

QLabel* text_label(const QString& text, int px, const QString& role, bool bold, QWidget* parent)
{
    QLabel* label = dialogs::label(text, px, role, bold, true, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* title(const QString& text, QWidget* parent)
{
    return text_label(text, 14, QStringLiteral("text"), true, parent);
}

QPushButton* action_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void add_left(QVBoxLayout* column, QWidget* widget)
{
    // The alignment keeps a button at its natural width; without it the column would stretch it
    // across the dialog.
    column->addWidget(widget, 0, Qt::AlignLeft);
}

}  // namespace

FitScroll::FitScroll(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
}

// Asks for the full height of the content up to a share of the screen. If that share comes to 800
// pixels, a content of 500 gets 500 and no scrolling, while one of 1100 gets 800 and scrolls.
// Without any screen the cap equals the content's own height.
QSize FitScroll::sizeHint() const
{
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int cap = screen ? int(screen->availableGeometry().height() * MAX_SHARE) : content.height();
    return {content.width(), std::min(content.height(), cap)};
}

SecurityDialog::SecurityDialog(qv::identity::PasscodeLock* lock, SecurityHooks hooks, QWidget* parent,
                               ClientFactory api, SummarySource* summary)
    : chrome::ChromeDialog(t(u"security.title"), parent), lock_(lock), hooks_(std::move(hooks)), api_(std::move(api))
{
    SCROLLS = true;
    setFixedWidth(SECURITY_W);
    // A source passed in wins and is not owned. Otherwise one is built from the client factory and
    // owned by the dialog. With neither, source_ stays as declared and the account part is hidden
    // below, leaving the settings of this computer.
    if (summary) {
        source_ = summary;
    } else if (api_) {
        // The fetch works on its own copy of the factory, so it does not reach back into the
        // dialog.
        ClientFactory factory = api_;
        own_source_ = std::make_unique<SummarySource>(QStringLiteral("security"),
                                                      [factory]() -> async::Task<qv::account::SecuritySummary> {
                                                          auto client = factory();
                                                          if (!client) {
                                                              // A missing client is raised as an error with status
                                                              // 0, so the source gets a failure to report instead
                                                              // of an empty summary that would look like real
                                                              // account data.
                                                              throw api::ApiError(0, t(u"common.no_connection"));
                                                          }
                                                          qv::account::SecuritySummary got = co_await client->summary();
                                                          client->aclose();
                                                          co_return got;
                                                      });
        source_ = own_source_.get();
    }

    auto* outer = new QVBoxLayout(body());
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new FitScroll(body());
    outer->addWidget(scroll_);
    auto* content = new QWidget(scroll_);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* column = new QVBoxLayout(content);
    const int side = design::METRICS.gap_lg + 8;
    column->setContentsMargins(side, design::METRICS.gap_lg, side, design::METRICS.gap_lg);
    column->setSpacing(design::METRICS.gap_md);
    scroll_->setWidget(content);

    account_ = new QWidget(content);
    auto* account = new QVBoxLayout(account_);
    account->setContentsMargins(0, 0, 0, 0);
    account->setSpacing(design::METRICS.gap_md);
    build_account(account);
    account_->setVisible(source_ != nullptr);
    column->addWidget(account_);

    column->addWidget(title(t(u"security.computer"), content));
    auto* idle_row = new QHBoxLayout();
    idle_row->addWidget(text_label(t(u"security.idle_label"), 13, QStringLiteral("text"), false, content));
    idle_row->addStretch(1);
    idle_ = new QComboBox(content);
    for (const int minutes : config::LOCK_IDLE_MINUTES) {
        // The minutes travel as item data. Selection and storing go by that number, so the visible
        // text can be translated freely.
        idle_->addItem(t(u"security.idle_option", minutes), minutes);
    }
    const int stored = hooks_.idle_minutes ? hooks_.idle_minutes() : config::LOCK_IDLE_DEFAULT;
    const int at = idle_->findData(stored);
    // A stored value that is not among the choices shows the default instead. This changes the
    // display alone; nothing is written until the user picks an entry.
    idle_->setCurrentIndex(at >= 0 ? at : idle_->findData(config::LOCK_IDLE_DEFAULT));
    idle_row->addWidget(idle_);
    column->addLayout(idle_row);
    column->addWidget(text_label(t(u"security.idle_hint"), 12, QStringLiteral("text_muted"), false, content));
    column->addWidget(dialogs::divider(content));
    no_tpm_ = text_label(t(u"security.device.no_tpm"), 12, QStringLiteral("warn"), false, content);
    no_tpm_->hide();
    column->addWidget(no_tpm_);
    change_ = action_button(t(u"security.change"), content);
    add_left(column, change_);
    status_ = text_label(QString(), 12, QStringLiteral("text_muted"), false, content);
    column->addWidget(status_);

    // Chosen after the selection above, so that opening never stores anything.
    connect(idle_, &QComboBox::activated, this, [this](int index) {
        if (hooks_.on_idle_minutes) {
            hooks_.on_idle_minutes(idle_->itemData(index).toInt());
        }
    });
    connect(change_, &QPushButton::clicked, this, &SecurityDialog::change_passcode);

    // The freeze can change while the dialog is open, from here or elsewhere, so the buttons and
    // the frozen line follow its state and not just the last summary.
    state::watch_freeze(this, [this] { apply_freeze(); });
    if (source_) {
        process::follow(
            this,
            [this](process::Listeners::Listener listener) { return source_->subscribe(std::move(listener), this); },
            [this] { show_source(); });
        // Asked for after the subscription is in place, so that the change it brings is not
        // missed.
        source_->refresh(false);
    }
    fit();
}

SecurityDialog::~SecurityDialog() = default;

// Called once from the constructor, after account_ has its layout. What depends on the summary
// sits in summary_blocks_ and stays hidden until a summary arrives; the blocks at the end stand
// outside it, so a failed summary does not hide them.
void SecurityDialog::build_account(QVBoxLayout* account)
{
    auto* state_row = new QHBoxLayout();
    state_ = text_label(t(u"security.loading"), 12, QStringLiteral("text_muted"), false, account_);
    state_row->addWidget(state_, 1);
    retry_ = action_button(t(u"security.retry"), account_);
    retry_->hide();
    state_row->addWidget(retry_, 0, Qt::AlignTop);
    account->addLayout(state_row);
    connect(retry_, &QPushButton::clicked, this, &SecurityDialog::reload);

    summary_blocks_ = new QWidget(account_);
    auto* blocks = new QVBoxLayout(summary_blocks_);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(design::METRICS.gap_md);
    QWidget* pane = summary_blocks_;
    pending_ = text_label(QString(), 13, QStringLiteral("warn"), true, pane);
    pending_->hide();
    blocks->addWidget(pending_);

    blocks->addWidget(title(t(u"security.email.title"), pane));
    email_state_ = text_label(QString(), 13, QStringLiteral("text"), false, pane);
    blocks->addWidget(email_state_);
    blocks->addWidget(text_label(t(u"security.email.hint"), 12, QStringLiteral("text_muted"), false, pane));
    email_change_ = action_button(t(u"security.email.change"), pane);
    add_left(blocks, email_change_);
    bind_in_bot_ = text_label(t(u"security.email.bind_in_bot"), 12, QStringLiteral("text_muted"), false, pane);
    bind_in_bot_->hide();
    blocks->addWidget(bind_in_bot_);

    blocks->addWidget(dialogs::divider(pane));
    blocks->addWidget(title(t(u"security.antiphishing.title"), pane));
    // The phrase is the user's own text: never read as markup.
    phrase_state_ = text_label(QString(), 13, QStringLiteral("text"), true, pane);
    blocks->addWidget(phrase_state_);
    blocks->addWidget(text_label(t(u"security.antiphishing.hint"), 12, QStringLiteral("text_muted"), false, pane));
    phrase_button_ = action_button(t(u"security.antiphishing.set"), pane);
    add_left(blocks, phrase_button_);

    blocks->addWidget(dialogs::divider(pane));
    blocks->addWidget(title(t(u"security.totp.title"), pane));
    totp_state_ = text_label(QString(), 13, QStringLiteral("text"), false, pane);
    blocks->addWidget(totp_state_);
    blocks->addWidget(text_label(t(u"security.totp.hint"), 12, QStringLiteral("text_muted"), false, pane));
    totp_button_ = action_button(t(u"security.totp.connect"), pane);
    add_left(blocks, totp_button_);

    blocks->addWidget(dialogs::divider(pane));
    blocks->addWidget(title(t(u"security.freeze.title"), pane));
    blocks->addWidget(text_label(t(u"security.freeze.hint"), 12, QStringLiteral("text_muted"), false, pane));
    freeze_row_ = new QWidget(pane);
    auto* row = new QHBoxLayout(freeze_row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text_label(t(u"security.freeze.hours_label"), 13, QStringLiteral("text"), false, freeze_row_));
    freeze_hours_ = new QComboBox(freeze_row_);
    fill_hours(freeze_hours_);
    row->addWidget(freeze_hours_);
    row->addStretch(1);
    freeze_button_ = action_button(t(u"security.freeze.button"), freeze_row_);
    row->addWidget(freeze_button_);
    blocks->addWidget(freeze_row_);
    frozen_ = text_label(QString(), 13, QStringLiteral("warn"), true, pane);
    frozen_->hide();
    blocks->addWidget(frozen_);
    action_note_ = text_label(QString(), 12, QStringLiteral("loss"), false, pane);
    // Kept apart from the main status line: it reports a refused freeze and is hidden again when
    // the next account action starts.
    action_note_->hide();
    blocks->addWidget(action_note_);
    blocks->addWidget(dialogs::divider(pane));
    summary_blocks_->hide();
    account->addWidget(summary_blocks_);

    connect(email_change_, &QPushButton::clicked, this, &SecurityDialog::change_email);
    connect(phrase_button_, &QPushButton::clicked, this, &SecurityDialog::set_phrase);
    connect(totp_button_, &QPushButton::clicked, this, &SecurityDialog::connect_totp);
    connect(freeze_button_, &QPushButton::clicked, this, &SecurityDialog::freeze);

    // A summary source may be given without a client factory. The summary is then shown, but there
    // are no blocks, and the account actions return at once for the same reason.
    if (!api_) {
        return;
    }
    auto* sessions_block = new SessionsBlock(api_, account_);
    account->addWidget(sessions_block);
    account->addWidget(dialogs::divider(account_));
    connect(sessions_block, &SecurityBlock::changed, this, [this] { fit(); });
    sessions = sessions_block;
    // Pairing and approving devices need both a client and a signer, so the block is left out
    // unless both hooks are set.
    if (hooks_.devices && hooks_.devices->api && hooks_.devices->signer) {
        auto* devices_block = new DevicesBlock(*hooks_.devices, account_);
        account->addWidget(devices_block);
        account->addWidget(dialogs::divider(account_));
        connect(devices_block, &SecurityBlock::changed, this, [this] { fit(); });
        devices = devices_block;
    }
    auto* journal_block = new JournalBlock(api_, account_);
    account->addWidget(journal_block);
    account->addWidget(dialogs::divider(account_));
    connect(journal_block, &SecurityBlock::changed, this, [this] { fit(); });
    journal = journal_block;
}

void SecurityDialog::showEvent(QShowEvent* event)
{
    chrome::ChromeDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again, but the place of the device key is
    // looked up just once.
    if (!device_checked_) {
        device_checked_ = true;
        check_device();
    }
}

void SecurityDialog::reload()
{
    if (source_) {
        source_->refresh(true);
    }
}

// The order of the tests matters. A missing summary hides the account part even if an old value
// remains, while a value is shown even when the source is offline, so a lost connection does not
// take away what is already on screen. The failure line with Retry appears only when there is no
// value at all.
void SecurityDialog::show_source()
{
    if (!source_) {
        return;
    }
    using state::Status;
    if (source_->status() == Status::missing) {
        account_->hide();
    } else if (source_->value()) {
        show_summary(*source_->value());
        // No fit is needed on this path, as show_summary ends in apply_freeze, which does it.
        return;
    } else if (source_->status() == Status::offline) {
        const QString error = source_->error() ? refusal_text(*source_->error()) : t(u"common.no_connection");
        state_->setText(t(u"security.load_failed", QVariantMap{{QStringLiteral("error"), error}}));
        state_->show();
        retry_->show();
    } else {
        state_->setText(t(u"security.loading"));
        state_->show();
        retry_->hide();
    }
    fit();
}

void SecurityDialog::show_summary(const qv::account::SecuritySummary& summary)
{
    // Stored first, because apply_freeze at the end enables the buttons only when a summary is
    // present, and the actions read the e-mail, phrase and authenticator state from it.
    summary_ = summary;
    state_->hide();
    retry_->hide();
    summary_blocks_->show();
    const QStringList lines = pending_lines(summary);
    pending_->setText(lines.join(QLatin1Char('\n')));
    pending_->setVisible(!lines.isEmpty());
    email_state_->setText(email_status_text(summary));
    // An absent and an empty address both count as not linked. Exactly one of the two is visible:
    // the change button for a linked address or the hint on binding one in the bot.
    const bool linked = summary.email && !summary.email->isEmpty();
    email_change_->setVisible(linked);
    bind_in_bot_->setVisible(!linked);
    phrase_state_->setText(antiphishing_text(summary));
    const bool phrase = summary.antiphishing && !summary.antiphishing->isEmpty();
    phrase_button_->setText(phrase ? t(u"security.antiphishing.change") : t(u"security.antiphishing.set"));
    totp_state_->setText(totp_status_text(summary));
    totp_button_->setText(summary.totp.enabled ? t(u"security.totp.rekey") : t(u"security.totp.connect"));
    apply_freeze();
}

// Runs both on a freeze change and after each summary, so it must also work before the first
// summary; the three buttons then stay disabled even if the account is not frozen. The tooltip is
// emptied when not frozen, which removes an earlier hint.
void SecurityDialog::apply_freeze()
{
    const auto& freeze = state::freeze_state();
    const bool frozen = freeze.frozen();
    const QString hint = frozen ? state::frozen_hint().value_or(QString()) : QString();
    for (QPushButton* button : {email_change_, phrase_button_, totp_button_}) {
        button->setEnabled(!frozen && summary_.has_value());
        button->setToolTip(hint);
    }
    freeze_row_->setVisible(!frozen);
    frozen_->setVisible(frozen);
    // The end time is dereferenced only here, while the account is frozen.
    if (frozen) {
        frozen_->setText(
            t(u"shell.banner.frozen", QVariantMap{{QStringLiteral("time"), state::until_text(*freeze.until())}}));
    }
    fit();
}

void SecurityDialog::fit()
{
    // Once the user has chosen a size, changes in content no longer override it and the scroll
    // area takes up the difference.
    if (user_sized()) {
        return;
    }
    // Size hints are cached on every level, so they are invalidated from the scrolled content up
    // to the dialog. Skipping a level could leave adjustSize working with an old height.
    for (QWidget* widget = scroll_->widget(); widget; widget = widget->parentWidget()) {
        widget->updateGeometry();
        if (widget == this) {
            break;
        }
    }
    scroll_->updateGeometry();
    if (layout()) {
        // Applies the pending layout work now instead of on a later event, so that the resize
        // below sees the new hints.
        layout()->activate();
    }
    adjustSize();
}

// With a source, the new summary goes there and comes back through show_source, so other users of
// the same source see it as well. Without one it is shown directly.
void SecurityDialog::accept_summary(qv::account::SecuritySummary summary)
{
    if (source_) {
        source_->put(std::move(summary));
    } else {
        show_summary(summary);
    }
}

// One flag covers the wizards, the freeze and the passcode change, so two of them can't be open
// together. A call made while one runs is dropped, not queued.
void SecurityDialog::act(std::function<async::Task<>()> action)
{
    if (acting_) {
        return;
    }
    acting_ = true;
    QPointer<SecurityDialog> self(this);
    async::spawn(this, [self, action = std::move(action)]() -> async::Task<> {
        // Releases the flag when the coroutine ends in whatever way, by return or by exception.
        // Without it one failed action would block the others for as long as the dialog lives.
        struct Idle {
            QPointer<SecurityDialog> dialog;
            ~Idle()
            {
                if (dialog) {
                    dialog->acting_ = false;
                }
            }
        } idle{self};
        co_await action();
    });
}

template <class Wizard>
async::Task<> SecurityDialog::run_wizard(Wizard* wizard)
{
    // Both the dialog and the wizard may be destroyed during the wait, since the wizard is a child
    // of the dialog. Each is tested before it is used again.
    QPointer<SecurityDialog> self(this);
    QPointer<Wizard> guard(wizard);
    std::optional<qv::account::SecuritySummary> result = co_await wizard->run();
    // Deleted here whether the wizard finished or was cancelled. A cancelled one gives no summary,
    // and the dialog stays as it was.
    if (guard) {
        guard->deleteLater();
    }
    if (result && self) {
        accept_summary(std::move(*result));
    }
}

void SecurityDialog::change_email()
{
    // Repeats the conditions behind the button's visibility and enabled state, so a call from
    // elsewhere does nothing either. An address must be present, because this wizard changes one
    // and does not bind the first.
    if (!api_ || !summary_ || !summary_->email || summary_->email->isEmpty() || state::freeze_state().frozen()) {
        return;
    }
    act([this]() -> async::Task<> {
        action_note_->hide();
        co_await run_wizard(new EmailChangeWizard(api_, this));
    });
}

void SecurityDialog::set_phrase()
{
    if (!api_ || !summary_ || state::freeze_state().frozen()) {
        return;
    }
    act([this]() -> async::Task<> {
        action_note_->hide();
        std::optional<QString> current;
        // An empty phrase is passed on as none, matching the button text, which offers to set a
        // phrase and not to change it in that case.
        if (summary_->antiphishing && !summary_->antiphishing->isEmpty()) {
            current = summary_->antiphishing;
        }
        co_await run_wizard(new AntiphishingWizard(api_, current, this));
    });
}

void SecurityDialog::connect_totp()
{
    if (!api_ || !summary_ || state::freeze_state().frozen()) {
        return;
    }
    act([this]() -> async::Task<> {
        action_note_->hide();
        // The current state goes along because the same button serves both a first connection and
        // a change of key.
        co_await run_wizard(new TotpWizard(api_, summary_->totp.enabled, this));
    });
}

void SecurityDialog::freeze()
{
    if (!api_ || state::freeze_state().frozen() || freeze_hours_->currentIndex() < 0) {
        return;
    }
    act([this]() -> async::Task<> {
        action_note_->hide();
        // Read before the question and then used for both its text and the request, so the user
        // confirms the same number of hours that is sent.
        const int hours = freeze_hours_->currentData().toInt();
        QPointer<SecurityDialog> self(this);
        auto* ask =
            fit_to_text(new chrome::MessageDialog(t(u"freeze.dialog.title"), freeze_text(hours), this,
                                                  t(u"freeze.dialog.confirm"), t(u"common.cancel"), FREEZE_DIALOG_W));
        ask->setWindowModality(Qt::WindowModal);
        // Waits without blocking the event loop, so the dialog underneath may be gone when the
        // answer comes; hence the test of self.
        const bool yes = co_await chrome::run_dialog(ask);
        if (!yes || !self) {
            co_return;
        }
        // Made only after the confirmation, so a cancelled question opens no client.
        auto client = api_();
        if (!client) {
            co_return;
        }
        freeze_button_->setEnabled(false);
        // The refusal is kept for after the handler, so that closing the client and enabling the
        // button are written once for success and refusal.
        std::optional<QString> refused;
        std::optional<qv::account::SecuritySummary> frozen;
        try {
            frozen = co_await client->freeze(hours);
        } catch (const api::ApiError& error) {
            refused = refusal_text(error);
        }
        client->aclose();
        freeze_button_->setEnabled(true);
        if (refused) {
            action_note_->setText(*refused);
            action_note_->show();
            fit();
            co_return;
        }
        logger()->info("аккаунт заморожен на {} ч", hours);
        // A summary is present here, since the refused path has already returned. Passing it on
        // updates the shown state without another load.
        accept_summary(std::move(*frozen));
    });
}

void SecurityDialog::change_passcode()
{
    if (acting_ || !hooks_.change_passcode) {
        return;
    }
    act([this]() -> async::Task<> {
        status_->clear();
        QPointer<SecurityDialog> self(this);
        // The hook runs the whole change and reports by a word. "changed" shows a confirmation,
        // "signed_out" is passed to its hook, and with another word the status line just stays
        // cleared.
        const QString outcome = co_await hooks_.change_passcode(this);
        if (!self) {
            co_return;
        }
        if (outcome == QLatin1String("changed")) {
            status_->setText(t(u"security.changed"));
            fit();
        } else if (outcome == QLatin1String("signed_out") && hooks_.on_signed_out) {
            hooks_.on_signed_out();
        }
    });
}

// Looks up how the device key is protected and shows the warning only for "software". Without a
// lock or a device nothing is checked, and a failed lookup is logged and leaves the warning
// hidden, as the answer is then unknown.
void SecurityDialog::check_device()
{
    qv::identity::DeviceLock* device = lock_ ? lock_->device() : nullptr;
    if (!device) {
        return;
    }
    async::spawn(this, [this, device]() -> async::Task<> {
        QString kind;
        try {
            // The lookup runs on a worker so that the window does not wait for it. The pointer is
            // captured raw, so the device has to outlive the call.
            auto work = [device] { return device->protection(); };
            kind = co_await async::run_on_worker(std::move(work));
        } catch (const std::exception& error) {
            logger()->error("не удалось узнать, где хранится ключ устройства: {}", error.what());
            co_return;
        }
        if (kind == QLatin1String("software")) {
            no_tpm_->show();
            fit();
        }
    });
}

// Keeps to one dialog at a time. If one is open it is brought to the front and the arguments of
// this call are dropped, so new hooks, another client factory or another source take effect only
// after it has been closed.
SecurityDialog* open_security(qv::identity::PasscodeLock* lock, SecurityHooks hooks, QWidget* parent, ClientFactory api,
                              SummarySource* summary)
{
    QPointer<SecurityDialog>& open = the_dialog();
    if (open) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new SecurityDialog(lock, std::move(hooks), parent, std::move(api), summary);
    // The dialog deletes itself on closing, so callers must not delete it or keep the returned
    // pointer beyond that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    open = dialog;
    // The finish signal comes before the deferred deletion. Clearing the pointer here lets a call
    // in between build a new dialog instead of raising the one being closed, and the comparison
    // spares a newer dialog already registered.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        if (the_dialog() == dialog) {
            the_dialog() = nullptr;
        }
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

// Gives null when no dialog is open.
SecurityDialog* open_security_dialog()
{
    return the_dialog();
}

}  // namespace qv::screens::security
