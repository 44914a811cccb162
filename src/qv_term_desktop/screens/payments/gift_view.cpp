/*
 * Runs the recipient step of the gift wizard, lists earlier gifts below it and shows the notice of
 * a paid gift. A mode card or an edit of the UID field changes mode_, recipient_uid_ and
 * recipient_ok_; _can_advance() reads them to open the Next button and _create_kwargs() turns them
 * into the invoice request. Each valid UID starts an asynchronous check, and query_ names the UID
 * whose answer still counts. The gift list is fetched after the wizard's own loading and stays
 * hidden unless it has rows. Two guarded pointers remember the open wizard and the latest notice.
 */
#include "qv_term_desktop/screens/payments/gift_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv::screens::payments {

namespace parts = qv::dialogs;
using design::METRICS;

namespace {

// QPointer turns null when its dialog is destroyed, so the getters at the end return null then and
// not a dangling pointer.
QPointer<GiftDialog> open_dialog;
QPointer<GiftReadyDialog> latest_ready;

const QString TO_SPECIFIC = QString::fromLatin1(rules::GIFT_TO_SPECIFIC.data(), rules::GIFT_TO_SPECIFIC.size());
const QString TO_ANY = QString::fromLatin1(rules::GIFT_TO_ANY.data(), rules::GIFT_TO_ANY.size());

}  // namespace

// A status without a text here is shown as received, so a new value from the service still appears
// in the table.
QString gift_status_text(const QString& status)
{
    if (status == u"pending") return t(u"account.gift.status.pending");
    if (status == u"activated") return t(u"account.gift.status.activated");
    if (status == u"expired") return t(u"account.gift.status.expired");
    if (status == u"cancelled") return t(u"account.gift.status.cancelled");
    return status;
}

// The recipient cell prefers the UID the gift was made for, then the UID that activated it, then
// the "to anyone" text. A gift by link that user 42 has activated therefore shows 42, and before
// that the general text. Optional fields that are present but empty count as missing. The order of
// the cells must match the column titles in _build_tail().
QStringList gift_cells(const rules::Gift& gift)
{
    const QString code = gift.code && !gift.code->isEmpty() ? *gift.code : rules::DASH;
    QString to;
    if (gift.recipient_uid && !gift.recipient_uid->isEmpty()) {
        to = *gift.recipient_uid;
    } else if (gift.activated_by_uid && !gift.activated_by_uid->isEmpty()) {
        to = *gift.activated_by_uid;
    } else {
        to = t(u"account.gift.to_any");
    }
    const QString until = gift.expires_at ? rules::date_text(*gift.expires_at) : rules::DASH;
    return {code, to, gift_status_text(gift.status), until};
}

GiftDialog::GiftDialog(QString base_url, QString token, rules::AccountMeta meta, QWidget* parent, InvoiceFn on_invoice)
    : InvoiceWizard(std::move(base_url), std::move(token), std::move(meta), t(u"account.gift"), parent,
                    std::move(on_invoice), QStringLiteral("gift"))
{
    // Called here and not left to the base constructor: virtual calls made while InvoiceWizard is
    // being constructed would not reach the overrides of this class, and the members they fill
    // would not be initialised yet.
    build();
}

QList<QPair<QString, QWidget*>> GiftDialog::_extra_pages()
{
    QWidget* page = dialogs::pane(body());
    auto* column = dialogs::column(page, METRICS.gap_md);
    auto* cards = new QHBoxLayout();
    cards->setSpacing(METRICS.gap_sm);
    const QList<std::array<QString, 3>> modes = {
        {TO_SPECIFIC, t(u"account.gift.mode.uid"), t(u"account.gift.mode.uid_hint")},
        {TO_ANY, t(u"account.gift.mode.link"), t(u"account.gift.mode.link_hint")}};
    for (const auto& [mode, caption, hint] : modes) {
        Card* card = account::choice_card(caption, hint, true, page);
        // The lambda needs its own copy, since `mode` refers to an element of the local list,
        // which is gone by the time a card is clicked.
        const QString chosen = mode;
        connect(card, &Card::clicked, this, [this, chosen] { choose_mode(chosen); });
        mode_cards_.append({card, mode});
        cards->addWidget(card, 1);
    }
    column->addLayout(cards);
    uid_edit_ = new QLineEdit(page);
    uid_edit_->setMinimumHeight(30);
    uid_edit_->setPlaceholderText(t(u"account.gift.uid_hint"));
    // Accepts from zero to ten digits, so a UID can be typed digit by digit; whether it is
    // complete is decided by is_valid_uid() in uid_edited().
    uid_edit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d{0,10}$")), uid_edit_));
    connect(uid_edit_, &QLineEdit::textChanged, this, &GiftDialog::uid_edited);
    uid_field_ = dialogs::field(t(u"account.gift.uid"), uid_edit_).pane;
    uid_field_->setParent(page);
    column->addWidget(uid_field_);
    status_ = dialogs::label(QString(), 12, QStringLiteral("text"), false, true, page);
    column->addWidget(status_);
    column->addStretch(1);
    // Must come after uid_field_ and status_ are created, because it dereferences both. No mode is
    // chosen yet, so both start hidden.
    refresh_recipient_widgets();
    return {{rules::STEP_RECIPIENT, page}};
}

// Leaves the typed UID and the result of its check alone: going to the link mode and back keeps a
// confirmed recipient without a new request.
void GiftDialog::choose_mode(const QString& mode)
{
    mode_ = mode;
    for (const auto& [card, m] : mode_cards_) card->set_checked(m == mode);
    refresh_recipient_widgets();
    refresh_next();
}

void GiftDialog::refresh_recipient_widgets()
{
    const bool specific = mode_ == TO_SPECIFIC;
    uid_field_->setVisible(specific);
    // An empty status line is hidden so that it takes no room in the column.
    status_->setVisible(specific && !status_->text().isEmpty());
}

// The link mode needs no recipient. The UID mode waits for a confirmed check, and with no mode
// chosen the step stays closed.
bool GiftDialog::_can_advance(const QString& step) const
{
    if (step == rules::STEP_RECIPIENT) {
        if (mode_ == TO_ANY) return true;
        return mode_ == TO_SPECIFIC && recipient_ok_;
    }
    return InvoiceWizard::_can_advance(step);
}

CreateKwargs GiftDialog::_create_kwargs() const
{
    CreateKwargs out{purpose(), std::nullopt, std::nullopt};
    if (!mode_.isEmpty()) out.gift_mode = mode_;
    // A UID left in the field from the other mode is not sent with a gift that anyone may
    // activate.
    if (mode_ == TO_SPECIFIC && !recipient_uid_.isEmpty()) out.recipient_uid = recipient_uid_;
    return out;
}

// Every edit first withdraws the earlier confirmation, so Next is closed while the new check is on
// its way. query_ is set before the check is spawned, because check_recipient() compares against
// it; an invalid UID empties it, which makes the answer of a check still running count for
// nothing.
void GiftDialog::uid_edited(const QString& text)
{
    const QString digits = rules::uid_digits(text);
    if (digits != text) {
        uid_edit_->setText(digits);  // comes back here with the digits
        return;
    }
    recipient_uid_ = digits;
    recipient_ok_ = false;
    status_->clear();
    refresh_recipient_widgets();
    refresh_next();
    if (rules::is_valid_uid(digits)) {
        query_ = digits;
        async::spawn(this, [this, digits]() -> async::Task<> { co_await check_recipient(digits); });
    } else {
        query_.clear();
    }
}

// Takes the UID by value so that it lives in the coroutine's frame across the wait. Three results
// are possible: an accepted recipient shows the name in the profit colour, a refused one shows the
// service's detail in the loss colour, and a failed request shows the error's detail in the same
// loss colour.
async::Task<> GiftDialog::check_recipient(QString uid)
{
    rules::AccountApiClient client(client_options());
    std::optional<rules::RecipientCheck> reply;
    QString failure;
    try {
        reply = co_await client.recipient(uid);
    } catch (const api::ApiError& error) {
        failure = error.detail();
    }
    client.aclose();
    // If the user changes UID A to B while A is being checked, query_ is B when A's answer
    // arrives, and that answer must not open Next for B.
    if (uid != query_) co_return;  // the field holds another UID by now
    const design::Palette& c = design::colors();
    // A failed check says why on the status line; editing the UID checks again.
    const bool ok = reply && reply->ok;
    // Follows the reply's flag and not the text: an accepted recipient without a name leaves the
    // line empty and hidden, yet Next opens.
    recipient_ok_ = ok;
    const QString text = reply ? (ok ? reply->name.value_or(QString()) : reply->detail) : failure;
    status_->setText(text);
    status_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; font-size: 12px; }").arg(ok ? c.profit : c.loss));
    refresh_recipient_widgets();
    refresh_next();
}

// Builds the list empty and hidden; load_gifts() fills and shows it, so a user without gifts sees
// no empty table.
void GiftDialog::_build_tail(QVBoxLayout* layout)
{
    gifts_area_ = dialogs::pane(body());
    auto* column = dialogs::column(gifts_area_, METRICS.gap_sm);
    column->addWidget(dialogs::divider(gifts_area_));
    column->addWidget(dialogs::label(t(u"account.gift.mine"), 12, QStringLiteral("text_muted")));
    widgets::TableOptions options;
    options.key = GIFT_TABLE_KEY;
    gifts_table_ = widgets::build_table({t(u"account.gift.col.code"), t(u"account.gift.col.to"),
                                         t(u"account.gift.col.status"), t(u"account.gift.col.until")},
                                        options, gifts_area_);
    gifts_table_->verticalHeader()->hide();
    connect(gifts_table_, &QTableWidget::cellClicked, this, &GiftDialog::copy_gift);
    column->addWidget(gifts_table_);
    gifts_area_->hide();
    layout->addWidget(gifts_area_);
}

// The two loads run one after the other, so the list is requested once resume_load() has finished.
async::Task<> GiftDialog::_load()
{
    co_await resume_load();
    co_await load_gifts();
}

async::Task<> GiftDialog::load_gifts()
{
    rules::AccountApiClient client(client_options());
    std::optional<QList<rules::Gift>> gifts;
    try {
        gifts = co_await client.gifts();
    } catch (const api::ApiError&) {
        gifts.reset();
    }
    client.aclose();
    // A failed request and an empty list end the same way: the area stays hidden and no error is
    // shown, as the wizard works without it.
    if (!gifts || gifts->isEmpty()) co_return;
    gifts_table_->setRowCount(int(gifts->size()));
    for (int row = 0; row < gifts->size(); ++row) {
        const rules::Gift& gift = gifts->at(row);
        const QStringList cells = gift_cells(gift);
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // The link travels with the code cell as user data, where copy_text() finds it; the
            // cell itself keeps showing the code.
            if (col == 0 && gift.link && !gift.link->isEmpty()) {
                item->setData(Qt::UserRole, *gift.link);
                item->setToolTip(*gift.link);
            }
            gifts_table_->setItem(row, col, item);
        }
    }
    gifts_table_->resizeColumnToContents(0);
    gifts_table_->resizeRowsToContents();
    // Row heights are read after resizeRowsToContents(), or they would be the old ones. With a
    // header of 24 and rows of 20, ten gifts give 24 + 4 + 4 * 20 = 108 and two gifts give 68;
    // rows beyond the limit are reached by scrolling.
    int height = gifts_table_->horizontalHeader()->height() + 4;
    for (int row = 0; row < std::min<int>(GIFT_ROWS_SHOWN, gifts_table_->rowCount()); ++row) {
        height += gifts_table_->rowHeight(row);
    }
    gifts_table_->setMaximumHeight(height);
    gifts_area_->show();
}

// The link wins over the code. A row without an item and a cell that holds just the dash
// placeholder both give an empty text, which copy_gift() takes as nothing to copy.
QString GiftDialog::copy_text(int row) const
{
    const QTableWidgetItem* item = gifts_table_->item(row, 0);
    if (!item) return {};
    const QString link = item->data(Qt::UserRole).toString();
    if (!link.isEmpty()) return link;
    return item->text() == rules::DASH ? QString() : item->text();
}

void GiftDialog::copy_gift(int row, int column)
{
    if (column != 0) return;
    const QString text = copy_text(row);
    if (text.isEmpty()) return;
    QApplication::clipboard()->setText(text);
    widgets::toast(t(u"common.copied"), gifts_table_);
}

// ---- the notice of a paid gift ----

GiftReadyDialog::GiftReadyDialog(const rules::InvoiceGift& gift, QWidget* parent)
    : chrome::ChromeDialog(t(u"account.gift"), parent)
{
    setModal(true);
    setFixedWidth(CARD_W - 140);
    auto* column = new QVBoxLayout(body());
    column->setSpacing(METRICS.gap_md);
    column->setAlignment(Qt::AlignHCenter);
    const design::Palette& c = design::colors();
    auto* disc = new QLabel(body());
    disc->setPixmap(dialogs::check_disc(72, c.profit, QStringLiteral("#FFFFFF")));
    column->addWidget(disc, 0, Qt::AlignHCenter);
    QLabel* headline = dialogs::label(t(u"account.gift.ready"), 17, QStringLiteral("text"), true, true, body());
    headline->setAlignment(Qt::AlignCenter);
    column->addWidget(headline);
    // The code takes precedence over the recipient, so at most one of code_ and sent_to_ is
    // created. The accessors of parts that are left out return null.
    if (gift.code && !gift.code->isEmpty()) {
        code_ = dialogs::label(*gift.code, 24, QStringLiteral("text"), true, false, body());
        code_->setAlignment(Qt::AlignCenter);
        code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(code_);
    } else if (gift.recipient_uid && !gift.recipient_uid->isEmpty()) {
        sent_to_ = dialogs::label(t(u"account.gift.sent_to", {{"uid", *gift.recipient_uid}}), 15,
                                  QStringLiteral("text"), false, true, body());
        sent_to_->setAlignment(Qt::AlignCenter);
        column->addWidget(sent_to_);
    }
    // The address box and the QR code carry the same link, and both are missing when the gift has
    // none.
    if (gift.link && !gift.link->isEmpty()) {
        link_ = new account::AddressBox(t(u"account.gift.link"), t(u"account.gift.copy_link"), body());
        link_->set_address(*gift.link);
        column->addWidget(link_);
        qr_ = dialogs::qr_label(body());
        qr_->setPixmap(dialogs::qr_pixmap(*gift.link, dialogs::QR_SIDE));
        column->addWidget(qr_, 0, Qt::AlignHCenter);
    }
    if (gift.expires_at) {
        until_ = dialogs::label(t(u"account.gift.activate_until", {{"date", rules::date_text(*gift.expires_at)}}), 12,
                                QStringLiteral("text_muted"), false, true, body());
        until_->setAlignment(Qt::AlignCenter);
        column->addWidget(until_);
    }
    column->addSpacing(METRICS.gap_sm);
    ok_ = dialogs::primary_button(t(u"account.ok"), 34, body());
    ok_->setMinimumWidth(140);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(ok_, 0, Qt::AlignHCenter);
}

GiftDialog* open_gift(const QString& base_url, const QString& token, const rules::AccountMeta& meta, QWidget* parent,
                      InvoiceFn on_invoice)
{
    // The lambda captures by reference and moves on_invoice, so it has to run inside this call and
    // at most once. When a dialog is already open, the arguments given here are not used.
    return account::open_once(open_dialog,
                              [&] { return new GiftDialog(base_url, token, meta, parent, std::move(on_invoice)); });
}

GiftDialog* open_gift_dialog()
{
    return open_dialog;
}

GiftReadyDialog* open_gift_ready(const rules::InvoiceGift& gift, QWidget* parent)
{
    // A new notice is built on each call, so an earlier one may still be open while latest_ready
    // moves on to this one.
    return account::show_owned(latest_ready, new GiftReadyDialog(gift, parent));
}

GiftReadyDialog* latest_gift_ready()
{
    return latest_ready;
}

}  // namespace qv::screens::payments
