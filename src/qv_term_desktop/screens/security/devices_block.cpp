/*
 * Shows the computers that hold keys for the account and sends the signed orders that approve,
 * request or remove one. load() reads this computer's key, the accounts and the group status,
 * show_group() stores the three together, and render() rebuilds the rows and warnings from them.
 * Approving and removing go through send_order(), which asks for the passcode, then settle(),
 * which shows how many deliveries were confirmed, and then load() again; request() delivers on its
 * own and hands over to a PairDialog. Coroutines that wait on the user hold a QPointer to the
 * block, because it can be destroyed while they are suspended.
 */
#include "qv_term_desktop/screens/security/devices_block.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/signing/signer.h"
#include "qv_term_desktop/runtime/signing/signing_texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/security/devices_rules.h"
#include "qv_term_desktop/screens/security/pair_dialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QVariantMap>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.devices");

// A warning with one button under it.
QWidget* warning_box(const QString& text, QPushButton** action, const QString& label, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(design::METRICS.gap_xs);
    column->addWidget(plain_label(text, 13, QStringLiteral("warn"), true, box));
    // A null `action` means a warning without a button, and `label` is then ignored.
    if (action) {
        *action = pointing_button(label, box);
        column->addWidget(*action, 0, Qt::AlignLeft);
    }
    // Boxes start hidden. The fixed ones are shown by render() or settle(), while a box made for a
    // single row has to be shown by the code that adds it.
    box->hide();
    return box;
}

// Collects the signing keys the accounts refer to. Accounts with no key or an empty one are
// skipped, and a key used by two accounts appears twice.
QStringList key_refs(const QList<contracts::AccountView>& accounts)
{
    QStringList keys;
    for (const auto& account : accounts) {
        if (account.key_ref && !account.key_ref->isEmpty()) {
            keys.append(*account.key_ref);
        }
    }
    return keys;
}

}  // namespace

// The base gets an empty ClientFactory because this block does its requests through the hooks.
// Widgets are added to the column in the order they appear on screen, so moving an addWidget call
// moves the widget.
DevicesBlock::DevicesBlock(DevicesHooks hooks, QWidget* parent)
    : SecurityBlock(ClientFactory{}, t(u"security.devices.title"), parent), hooks_(std::move(hooks))
{
    column_->addWidget(plain_label(t(u"security.devices.hint"), 12, QStringLiteral("text_muted"), false, this));
    column_->addWidget(state_row_);
    QPushButton* new_key_button = nullptr;
    revoked_box_ = warning_box(t(u"security.devices.revoked"), &new_key_button, t(u"security.devices.new_key"), this);
    column_->addWidget(revoked_box_);
    foreign_box_ =
        warning_box(t(u"security.devices.foreign"), &approve_this_, t(u"security.devices.approve_this"), this);
    column_->addWidget(foreign_box_);
    QPushButton* connections = nullptr;
    // Without an open_connections hook the warning is built with no button, so `connections` stays
    // null and is not connected below.
    unowned_box_ = warning_box(t(u"security.devices.unowned"), hooks_.open_connections ? &connections : nullptr,
                               t(u"shell.tab.accounts"), this);
    column_->addWidget(unowned_box_);
    rows_ = new QWidget(this);
    rows_layout_ = new QVBoxLayout(rows_);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(design::METRICS.gap_xs);
    column_->addWidget(rows_);
    approve_other_ = pointing_button(t(u"security.devices.approve_other"), this);
    approve_other_->hide();
    column_->addWidget(approve_other_, 0, Qt::AlignLeft);
    approve_row_ = new QWidget(this);
    auto* row = new QHBoxLayout(approve_row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(
        plain_label(t(u"security.devices.code_label"), 12, QStringLiteral("text_muted"), false, approve_row_));
    code_ = new QLineEdit(approve_row_);
    code_->setPlaceholderText(QStringLiteral("0000 0000"));
    // The one character beyond PAIR_DIGITS leaves room for the gap shown in the placeholder. The
    // validator accepts partial and empty text too, so a full code is checked separately in
    // apply_freeze() and start_approve().
    code_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9 ]{0,%1}").arg(qv::identity::PAIR_DIGITS + 1)), code_));
    code_->setMaxLength(qv::identity::PAIR_DIGITS + 1);
    code_->setAlignment(Qt::AlignCenter);
    code_->setStyleSheet(
        QStringLiteral("QLineEdit { font-family: %1; letter-spacing: 2px; }").arg(design::TYPE.mono_stack()));
    row->addWidget(code_, 1);
    approve_ = pointing_button(t(u"security.devices.approve"), approve_row_);
    row->addWidget(approve_);
    approve_row_->hide();
    column_->addWidget(approve_row_);
    partial_box_ = warning_box(QString(), &partial_retry_, t(u"security.retry"), this);
    // The box is built with empty text, and its label is kept because settle() writes the current
    // counts into it each time.
    partial_text_ = partial_box_->findChild<QLabel*>();
    column_->addWidget(partial_box_);
    note_ = plain_label(QString(), 12, QStringLiteral("text_muted"), false, this);
    note_->hide();
    column_->addWidget(note_);

    connect(new_key_button, &QPushButton::clicked, this,
            [this] { run_task([this]() -> async::Task<> { co_await new_key(); }); });
    connect(approve_this_, &QPushButton::clicked, this,
            [this] { run_task([this]() -> async::Task<> { co_await request(); }); });
    if (connections) {
        connect(connections, &QPushButton::clicked, this, &DevicesBlock::open_connections);
    }
    // The button toggles the code row. Hiding the row this way keeps what was typed, so opening it
    // again shows the same digits.
    connect(approve_other_, &QPushButton::clicked, this, [this] {
        approve_row_->setVisible(!approve_row_->isVisible());
        if (approve_row_->isVisible()) {
            code_->setFocus();
        }
        emit changed();
    });
    // Every edit re-evaluates the approve button, which depends on the number of digits as well as
    // on the freeze.
    connect(code_, &QLineEdit::textChanged, this, &DevicesBlock::apply_freeze);
    connect(code_, &QLineEdit::returnPressed, this, &DevicesBlock::start_approve);
    connect(approve_, &QPushButton::clicked, this, &DevicesBlock::start_approve);
    connect(partial_retry_, &QPushButton::clicked, this, [this] {
        if (pending_retry_) {
            pending_retry_();
        }
    });
    state::watch_freeze(this, [this] { apply_freeze(); });
    reload();
}

// The group counts as known only when it holds at least one status. A group made up of failed
// answers alone is reported as nothing, and render() then looks in group_ itself for the reason.
std::optional<signing::Group> DevicesBlock::status() const
{
    if (group_ && !group_->statuses().isEmpty()) {
        return group_;
    }
    return std::nullopt;
}

// Reads everything into locals and hands it over only when all requests succeeded, so a failed
// load changes the status line and leaves the earlier rows in place. The accounts are read even
// without a device key, since render() needs their keys to decide whether to offer approval of
// this computer.
async::Task<> DevicesBlock::load()
{
    std::optional<QString> device;
    QList<contracts::AccountView> accounts;
    std::optional<signing::Group> group;
    try {
        device = co_await hooks_.signer->device();
        accounts = co_await hooks_.api->accounts();
        if (device) {
            group = co_await signing::status(*hooks_.api, *hooks_.signer, *device, accounts);
        }
    } catch (const async::Cancelled&) {
        // Cancellation is passed on, so that a stopped task is not shown to the user as a failed
        // load.
        throw;
    } catch (const api::ApiError& error) {
        set_status(t(u"security.load_failed", QVariantMap{{QStringLiteral("error"), error.detail()}}), true);
        co_return;
    } catch (const std::exception& error) {
        set_status(signing::failure_text(error), true);
        co_return;
    }
    show_group(std::move(device), std::move(accounts), std::move(group));
}

// Replaces the three values together before drawing, so render() does not mix a new device with an
// old group.
void DevicesBlock::show_group(std::optional<QString> device, QList<contracts::AccountView> accounts,
                              std::optional<signing::Group> group)
{
    device_ = std::move(device);
    accounts_ = std::move(accounts);
    group_ = std::move(group);
    render();
}

// Adds a row whose first layout item is the horizontal line with the name. render() relies on that
// position to put the remove button on the line, and adds any warning box below it.
QWidget* DevicesBlock::computer_row(const QString& text, bool bold)
{
    auto* row = new QWidget(rows_);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(design::METRICS.gap_xs);
    auto* line = new QHBoxLayout();
    line->addWidget(plain_label(text, 13, QStringLiteral("text"), bold, row), 1);
    column->addLayout(line);
    rows_layout_->addWidget(row);
    return row;
}

// Draws one of three states: no key on this computer, a key whose status could not be confirmed,
// or a known group. It leaves the outcome note and the partial box alone, so a message written
// before a reload stays visible after it.
void DevicesBlock::render()
{
    dialogs::clear_layout(rows_layout_);
    const QStringList keys = key_refs(accounts_);
    const std::optional<signing::Group> shown = status();
    const bool revoked = shown && shown->revoked();
    QStringList foreign;
    QStringList unowned;
    if (!device_) {
        computer_row(t(u"security.devices.no_key"), false);
        // With no key here, every account key belongs to some other computer. Two account keys
        // therefore give two foreign entries and show the approval request; with no account keys
        // the list is empty and the warning stays hidden.
        foreign = keys;
        set_status(QString());
    } else if (!shown) {
        computer_row(
            t(u"security.devices.this", QVariantMap{{QStringLiteral("id"), qv::identity::computer_id(*device_)}}),
            true);
        // The first answer that carries an error supplies the text; if none does, the status says
        // only that the computer is unconfirmed.
        QString failed;
        if (group_) {
            for (const signing::Answer& answer : group_->answers) {
                if (answer.error) {
                    failed = answer.error->detail();
                    break;
                }
            }
        }
        set_status(failed.isEmpty() ? t(u"security.devices.unconfirmed")
                                    : t(u"security.load_failed", QVariantMap{{QStringLiteral("error"), failed}}),
                   true);
    } else {
        computer_row(
            t(u"security.devices.this", QVariantMap{{QStringLiteral("id"), qv::identity::computer_id(*device_)}}),
            true);
        const QList<signing::PendingAt> removals = shown->unfinished_removals();
        const QList<signing::PendingAt> approvals = shown->unfinished_approvals();
        for (const QString& other : shown->others()) {
            QWidget* row = computer_row(computer_name(other), false);
            // A revoked computer still lists the others, but by name only, with no buttons to act
            // on them.
            if (revoked) {
                continue;
            }
            // The casts depend on computer_row() putting the horizontal line first; another item
            // at index 0 would make them invalid.
            auto* line = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(row->layout())->itemAt(0)->layout());
            const auto pending_in = [&other](const QList<signing::PendingAt>& list) -> const signing::PendingAt* {
                for (const signing::PendingAt& at : list) {
                    if (at.member == other) {
                        return &at;
                    }
                }
                return nullptr;
            };
            // An unfinished removal takes precedence: the row offers only a retry, without the
            // ordinary remove button or the approval warning.
            if (const signing::PendingAt* removal = pending_in(removals)) {
                QPushButton* again = nullptr;
                QWidget* box = warning_box(t(u"security.devices.removed_partly"), &again, t(u"security.retry"), row);
                box->show();
                row->layout()->addWidget(box);
                // Copied because `removal` points into a list that lives only as long as render(),
                // while the click comes later. The retry goes only to these signers and, with the
                // last argument true, skips the confirmation question.
                const QList<std::optional<QString>> at = removal->signers;
                connect(again, &QPushButton::clicked, this, [this, other, at] {
                    run_task([this, other, at]() -> async::Task<> { co_await remove(other, at, true); });
                });
                continue;
            }
            QPushButton* disconnect = pointing_button(t(u"security.devices.remove"), row);
            disconnect->setObjectName(QStringLiteral("remove"));
            line->addWidget(disconnect, 0, Qt::AlignTop);
            connect(disconnect, &QPushButton::clicked, this, [this, other] {
                run_task([this, other]() -> async::Task<> { co_await remove(other, std::nullopt, false); });
            });
            // A partly finished approval keeps the remove button. Its own button does not resend
            // the old order; it starts request() with a new pairing code from this computer.
            if (pending_in(approvals)) {
                QPushButton* again = nullptr;
                QWidget* box = warning_box(t(u"security.devices.approved_partly"), &again,
                                           t(u"security.devices.approve_again"), row);
                box->show();
                row->layout()->addWidget(box);
                connect(again, &QPushButton::clicked, this,
                        [this] { run_task([this]() -> async::Task<> { co_await request(); }); });
            }
        }
        // When this computer is revoked both lists stay empty, so the revoked warning is not
        // accompanied by the foreign or unowned one.
        if (!revoked) {
            foreign = shown->foreign(keys);
            unowned = shown->unowned(keys);
        }
        // Compares the statuses with all answers: 2 statuses out of 3 answers show n = 2 and m =
        // 3, while 3 out of 3 clear the status line.
        const int verified = int(shown->statuses().size());
        const int all = int(group_->answers.size());
        if (verified == all) {
            set_status(QString());
        } else {
            set_status(t(u"security.devices.partial",
                         QVariantMap{{QStringLiteral("n"), verified}, {QStringLiteral("m"), all}}),
                       true);
        }
    }
    revoked_box_->setVisible(revoked);
    foreign_box_->setVisible(!foreign.isEmpty());
    unowned_box_->setVisible(!unowned.isEmpty());
    // This computer may approve another only when it has a key, a known status, no revocation and
    // no foreign account keys. Losing any of these also closes an open code row, whereas a reload
    // that keeps them leaves the row as it was.
    const bool can_approve = device_ && shown && !revoked && foreign.isEmpty();
    approve_other_->setVisible(can_approve);
    if (!can_approve) {
        approve_row_->hide();
    }
    apply_freeze();
    emit changed();
}

// Applies the freeze to the approval buttons and recomputes whether the typed code is complete. It
// runs on freeze changes, on every edit of the code and at the end of render(), so the enabled
// state should be set here and not elsewhere.
void DevicesBlock::apply_freeze()
{
    const bool frozen = state::freeze_state().frozen();
    const QString hint = frozen ? state::frozen_hint().value_or(QString()) : QString();
    for (QPushButton* gated : {approve_this_, approve_other_}) {
        gated->setEnabled(!frozen);
        gated->setToolTip(hint);
    }
    approve_->setEnabled(!frozen && qv::identity::pair_code_digits(code_->text()).size() == qv::identity::PAIR_DIGITS);
}

// The colour is looked up on each call, since the same label serves for errors and ordinary
// messages. Empty text hides the label.
void DevicesBlock::note(const QString& text, bool error)
{
    note_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; font-size: 12px; }")
            .arg(design::colors().role(error ? QStringLiteral("loss") : QStringLiteral("text_muted"))));
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
    emit changed();
}

// Drops the last order's message together with its retry, so the retry button cannot resend an
// order that a newer one has replaced. Orders call it only after the passcode is given, which
// leaves the previous outcome on screen if the user backs out.
void DevicesBlock::clear_outcome()
{
    note(QString(), false);
    partial_box_->hide();
    pending_retry_ = nullptr;
}

// Turns deliveries into what the user sees and returns the outcome for the caller to act on. None
// confirmed gives an error note with no retry; some confirmed gives the counts and a retry; all
// confirmed shows nothing here, as the caller writes its own success note.
QString DevicesBlock::settle(const QList<signing::Delivery>& deliveries, std::function<void(Only)> retry)
{
    const QString result = outcome(deliveries);
    if (result == OUTCOME_NONE) {
        note(trouble_text(deliveries), true);
    } else if (result == OUTCOME_SOME) {
        // The counts cover relevant deliveries only: with 3 relevant and 1 confirmed the text gets
        // n = 1 and m = 3.
        const QList<signing::Delivery> counted = signing::relevant(deliveries);
        partial_text_->setText(
            t(u"security.devices.partial", QVariantMap{{QStringLiteral("n"), signing::confirmed(counted)},
                                                       {QStringLiteral("m"), int(counted.size())}}));
        partial_box_->show();
        const QList<std::optional<QString>> only = signing::unconfirmed(deliveries);
        // The unconfirmed list is copied into the closure, so the retry is sent only where this
        // attempt was not confirmed.
        pending_retry_ = [retry, only] { retry(only); };
        emit changed();
    }
    return result;
}

// Enter in the field arrives here even while the approve button is disabled, so the length and the
// freeze are checked again.
void DevicesBlock::start_approve()
{
    const QString digits = qv::identity::pair_code_digits(code_->text());
    if (digits.size() != qv::identity::PAIR_DIGITS || state::freeze_state().frozen()) {
        return;
    }
    run_task([this, digits]() -> async::Task<> { co_await approve(digits, std::nullopt); });
}

// Asks for the passcode and delivers one signed order. The result holds deliveries if the sending
// finished, even when some of them were refused; `failed` is set if it threw and the block still
// exists; a missing passcode or a destroyed block gives an empty result. `only` limits the order
// to the listed signers, and first attempts pass nullopt.
async::Task<DevicesBlock::Sent> DevicesBlock::send_order(QString confirm, qv::identity::JsonValue body,
                                                         signing::OrderCall call, const char* op, Only only)
{
    QPointer<DevicesBlock> self(this);
    // The block may be destroyed while the passcode is being asked for, so `self` is tested before
    // any member is used again.
    const std::optional<QString> passcode = co_await hooks_.signer->code(this, confirm);
    if (!passcode || !self) {
        co_return Sent{};
    }
    clear_outcome();
    try {
        QList<signing::Delivery> deliveries = co_await signing::deliver(
            *hooks_.api, *hooks_.signer, *passcode, std::move(body), std::move(call), QString::fromLatin1(op), only);
        co_return Sent{std::move(deliveries), false};
    } catch (const async::Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        if (self) {
            note(signing::failure_text(error), true);
        }
        co_return Sent{std::nullopt, self != nullptr};
    }
}

// Approves the computer that shows `digits`. The digits are taken by value and carried into the
// retry, so a later edit of the field does not change which code is resent.
async::Task<> DevicesBlock::approve(QString digits, Only only)
{
    const Sent sent = co_await send_order(t(u"passcode.confirm.approve"), qv::identity::pair_approve(digits),
                                          signing::pair_approve_call(*hooks_.api), qv::identity::OP_PAIR_APPROVE, only);
    if (!sent.deliveries) {
        if (sent.failed) {
            code_->selectAll();
        }
        co_return;
    }
    const QString result = settle(*sent.deliveries, [this, digits](Only again) {
        run_task([this, digits, again]() -> async::Task<> { co_await approve(digits, again); });
    });
    // Nothing was confirmed, so there is no new state to load. The code is selected so that typing
    // replaces it.
    if (result == OUTCOME_NONE) {
        code_->selectAll();
        co_return;
    }
    logger()->info("одобрение компьютера: {}", result.toStdString());
    // After a partial result the code row is left alone and the partial box offers the retry; only
    // a full one clears the field and reports success.
    if (result == OUTCOME_ALL) {
        code_->clear();
        approve_row_->hide();
        note(t(u"security.devices.approved"), false);
    }
    co_await load();
}

// Asks the other computers to approve this one. Each turn of the loop asks for the passcode, sends
// a new pairing code and shows it in a dialog; the loop repeats only when the dialog answers
// PAIR_RENEW, and any other answer ends in a reload.
async::Task<> DevicesBlock::request()
{
    QPointer<DevicesBlock> self(this);
    // Taken once before the first request, so after a renewal the dialog still receives the group
    // as it stood at the start.
    const std::optional<signing::Group> before = group_;
    while (true) {
        const std::optional<QString> passcode = co_await hooks_.signer->code(this, t(u"passcode.confirm.request"));
        if (!passcode || !self) {
            co_return;
        }
        clear_outcome();
        QString code = qv::identity::new_pair_code();
        QList<signing::Delivery> deliveries;
        try {
            deliveries = co_await signing::deliver(
                *hooks_.api, *hooks_.signer, *passcode, qv::identity::pair_request(code),
                signing::pair_request_call(*hooks_.api), QString::fromLatin1(qv::identity::OP_PAIR_REQUEST));
            // A single refusal for a taken code is enough to replace it everywhere: the second
            // send has no signer list, so places that accepted the first code get the new one too.
            // `code` is overwritten because the dialog below must show the code last sent.
            const bool taken = std::any_of(deliveries.begin(), deliveries.end(), [](const signing::Delivery& d) {
                return signing::refused_with(d.error, REASON_CODE_TAKEN);
            });
            if (taken) {
                // Another computer drew the same code: one more, whatever comes of it.
                code = qv::identity::new_pair_code();
                deliveries = co_await signing::deliver(
                    *hooks_.api, *hooks_.signer, *passcode, qv::identity::pair_request(code),
                    signing::pair_request_call(*hooks_.api), QString::fromLatin1(qv::identity::OP_PAIR_REQUEST));
            }
        } catch (const async::Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            note(signing::failure_text(error), true);
            co_return;
        }
        // The dialog opens as soon as some deliveries are confirmed; the rest can be resent from
        // inside it.
        if (outcome(deliveries) == OUTCOME_NONE) {
            note(trouble_text(deliveries), true);
            co_return;
        }
        // Asked from the signer again instead of using device_, which is empty when the last load
        // found no key on this computer.
        const std::optional<QString> device = co_await hooks_.signer->device();
        if (!device || !self) {
            co_return;
        }
        auto* dialog = new PairDialog(hooks_, *device, accounts_, code, before, window());
        // The dialog is a child of the window and may be deleted with it during the wait, so it is
        // released later only if it still exists.
        QPointer<PairDialog> guard(dialog);
        // The resend closure holds copies of the hooks, the code and the passcode and does not
        // touch the block. It repeats the code already on display, without asking for the passcode
        // again.
        DevicesHooks hooks = hooks_;
        const QString sent_code = code;
        const QString pass = *passcode;
        dialog->delivered(deliveries, [hooks, sent_code, pass](QList<std::optional<QString>> only) {
            return signing::deliver(*hooks.api, *hooks.signer, pass, qv::identity::pair_request(sent_code),
                                    signing::pair_request_call(*hooks.api),
                                    QString::fromLatin1(qv::identity::OP_PAIR_REQUEST), std::move(only));
        });
        const QString answer = co_await dialog->run();
        if (guard) {
            guard->deleteLater();
        }
        if (!self) {
            co_return;
        }
        if (answer != PAIR_RENEW) {
            break;
        }
    }
    co_await load();
}

// Removes another computer from the group. A first attempt asks for confirmation; a retry skips
// that question because the order was already confirmed, but send_order() still asks for the
// passcode.
async::Task<> DevicesBlock::remove(QString target, Only only, bool retry)
{
    QPointer<DevicesBlock> self(this);
    if (!retry) {
        const QVariantMap id{{QStringLiteral("id"), qv::identity::computer_id(target)}};
        const QString body = t(u"security.devices.remove_body", id);
        auto* ask = new chrome::MessageDialog(t(u"security.devices.remove_title"), body, window(),
                                              t(u"security.devices.remove"), t(u"common.cancel"));
        const bool yes = co_await chrome::run_dialog(ask);
        if (!yes || !self) {
            co_return;
        }
    }
    const Sent sent =
        co_await send_order(t(u"passcode.confirm.remove"), qv::identity::device_remove(target),
                            signing::device_remove_call(*hooks_.api), qv::identity::OP_DEVICE_REMOVE, only);
    if (!sent.deliveries) {
        co_return;
    }
    // The retry passes true so that finishing a partial removal does not ask the confirmation
    // question again.
    const QString result = settle(*sent.deliveries, [this, target](Only again) {
        run_task([this, target, again]() -> async::Task<> { co_await remove(target, again, true); });
    });
    // settle() has already shown why nothing was confirmed, so the rows stay as they are without a
    // reload.
    if (result == OUTCOME_NONE) {
        co_return;
    }
    logger()->warn("компьютер {} отключён: {}", qv::identity::computer_id(target).toStdString(), result.toStdString());
    // Success is reported only when everything was confirmed. After a partial result the partial
    // box stays up, and the reload can also mark the row as partly removed.
    if (result == OUTCOME_ALL) {
        note(t(u"security.devices.removed", QVariantMap{{QStringLiteral("id"), qv::identity::computer_id(target)}}),
             false);
    }
    co_await load();
}

// Makes the signer forget this computer's key, which is offered after a revocation. The reload
// then asks the signer for its device again, and if there is none, render() shows the no-key state
// and offers to request approval.
async::Task<> DevicesBlock::new_key()
{
    try {
        co_await hooks_.signer->forget_key();
    } catch (const async::Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        note(signing::failure_text(error), true);
        co_return;
    }
    logger()->info("ключ этого компьютера удалён после отключения");
    note(t(u"security.devices.new_key_done"), false);
    co_await load();
}

// Closes the window holding this block before calling the hook, and passes the hook the same text
// as the warning, so the reason can be shown where the user lands.
void DevicesBlock::open_connections()
{
    if (QWidget* holder = window()) {
        holder->close();
    }
    if (hooks_.open_connections) {
        hooks_.open_connections(t(u"security.devices.unowned"));
    }
}

}  // namespace qv::screens::security
