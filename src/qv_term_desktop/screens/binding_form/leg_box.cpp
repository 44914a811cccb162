/*
 * Builds one leg's box as rows of a form layout and moves values between its widgets and the
 * caller. It connects no signals, so a click or a new selection has no effect until the owner
 * reacts and calls the setters here. The market list and entries_ are filled together, and
 * market() and settle() map the selected index back through entries_, so the two must keep the
 * same order. Rows that depend on the market follow only when show_perp_rows() is called after the
 * selection has changed.
 */
#include "qv_term_desktop/screens/binding_form/leg_box.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::screens::binding_form {

using i18n::t;

namespace {

// The explicit hide() keeps the label hidden when the box itself is shown; the setters reveal it
// once there is text. Plain text format keeps a message with < or & in it from being read as
// markup.
QLabel* note_label()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// The dash is a placeholder, so clearing the field is enough to show that no value is known.
QLineEdit* read_only_field()
{
    auto* field = new QLineEdit;
    field->setReadOnly(true);
    field->setPlaceholderText(QStringLiteral("—"));
    return field;
}

const QString TICKER_DEFAULT = QStringLiteral("BTCUSDT");

}  // namespace

// The widgets are created without a parent; adding them to form_, the box's own layout, makes the
// box their owner. The order of the addRow calls is the order on screen.
LegBox::LegBox(Leg leg, QWidget* parent) : QGroupBox(parent), leg_(leg)
{
    form_ = new QFormLayout(this);

    exchange_ = widgets::no_wheel(new widgets::SearchCombo);
    form_->addRow(t(u"common.exchange"), exchange_);

    account_ = widgets::no_wheel(new QComboBox);
    form_->addRow(t(u"form.f.account"), account_);

    market_ = widgets::no_wheel(new QComboBox);
    // The placeholder shows while the index is -1, which is the state an empty entry list leaves.
    market_->setPlaceholderText(t(u"form.market.await_exchange"));
    form_->addRow(t(u"form.f.market"), market_);

    market_warning_ = note_label();
    market_warning_->setStyleSheet(QStringLiteral("color: %1;").arg(design::colors().loss));
    form_->addRow(market_warning_);

    // Whole numbers from 1 to 1000, starting at 10, the same default as the form state's leverage.
    leverage_ = new widgets::DecSpin(0, 1, 1000);
    leverage_->setSingleStep(1);
    leverage_->setMinimumWidth(140);
    leverage_->set_decimal(Decimal(10));
    form_->addRow(t(u"form.f.leverage"), leverage_);

    margin_ = widgets::no_wheel(new QComboBox);
    // The item's data carries the mode's fixed name, while its text is translated. The list is
    // disabled with this one entry in it, so the mode is displayed but cannot be changed.
    margin_->addItem(t(u"form.margin.cross"), QStringLiteral("cross"));
    margin_->setEnabled(false);
    form_->addRow(t(u"form.f.margin_mode"), margin_);

    auto* pair = new QWidget;
    auto* pair_box = new QVBoxLayout(pair);
    pair_box->setContentsMargins(0, 0, 0, 0);
    auto* pair_row = new QHBoxLayout;
    // The ticker is a real starting value as well as the placeholder, so it can be checked at once
    // and still shows as an example after the field is emptied.
    ticker_ = new QLineEdit(TICKER_DEFAULT);
    ticker_->setPlaceholderText(TICKER_DEFAULT);
    check_ = new QPushButton(t(u"detail.recheck"));
    pair_row->addWidget(ticker_, 1);
    pair_row->addWidget(check_);
    pair_box->addLayout(pair_row);
    status_label_ = new QLabel;
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setWordWrap(true);
    pair_box->addWidget(status_label_);
    form_->addRow(t(u"form.f.pair"), pair);

    read_only_ = note_label();
    read_only_->setStyleSheet(QStringLiteral("color: %1;").arg(design::colors().warn));
    form_->addRow(read_only_);

    acct_kind_ = read_only_field();
    balance_ = read_only_field();
    last_price_ = read_only_field();
    step_ = read_only_field();
    step_->setToolTip(t(u"form.step_tip"));
    form_->addRow(t(u"form.f.acct_kind"), acct_kind_);
    form_->addRow(t(u"form.f.balance"), balance_);
    form_->addRow(t(u"form.f.last_price"), last_price_);
    auto* step_label = new QLabel(t(u"form.f.step"));
    step_label->setToolTip(t(u"form.step_tip"));
    form_->addRow(step_label, step_);

    min_order_ = new widgets::DecSpin(8, 0, 1e9);
    // Read-only, so the amount is set from code through min_order(); without buttons it does not
    // look editable.
    min_order_->setReadOnly(true);
    min_order_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    min_order_->setMinimumWidth(140);
    min_order_->setToolTip(t(u"form.min_order_tip"));
    form_->addRow(t(u"form.f.min_order"), min_order_);

    set_title();
    // Must come after status_label_ is created, because set_status() writes to it.
    set_status({StatusKind::neutral, t(u"form.not_checked")});
}

// The colours are read from the palette on each call, so calling it again picks up changed ones.
// The selector limits the style to group box titles, so the fields inside keep their own look.
void LegBox::set_title()
{
    const auto& p = design::colors();
    setTitle(t(leg_ == Leg::a ? u"form.leg.a" : u"form.leg.b"));
    setStyleSheet(
        QStringLiteral("QGroupBox::title { color: %1; font-weight: bold; }").arg(leg_ == Leg::a ? p.loss : p.profit));
}

// An entry whose data is empty counts as no exchange, just like an index of -1.
std::optional<QString> LegBox::exchange() const
{
    if (exchange_->currentIndex() < 0) {
        return std::nullopt;
    }
    const QString code = exchange_->currentData().toString();
    if (code.isEmpty()) {
        return std::nullopt;
    }
    return code;
}

// The bounds check covers an index of -1 and an empty list; both give the empty market.
QString LegBox::market() const
{
    const int at = market_->currentIndex();
    return at >= 0 && at < entries_.size() ? entries_[at].market : QString();
}

// None has two meanings here: no entry is selected, or the selected entry, such as spot, has no
// settle currency. Use market() to tell them apart.
std::optional<QString> LegBox::settle() const
{
    const int at = market_->currentIndex();
    return at >= 0 && at < entries_.size() ? entries_[at].settle : std::nullopt;
}

// Entry data must be a UUID as text or empty. Text that cannot be parsed gives a null QUuid, not
// none.
std::optional<QUuid> LegBox::account() const
{
    const QVariant data = account_->currentData();
    if (!data.isValid() || data.toString().isEmpty()) {
        return std::nullopt;
    }
    return QUuid::fromString(data.toString());
}

void LegBox::set_market_entries(const QList<MarketEntry>& entries, int selected)
{
    // Clearing, adding and selecting would each emit index changes for a half-filled list. With
    // the signals blocked the owner hears nothing, so it must run its own follow-up, such as
    // show_perp_rows(), after this call.
    const QSignalBlocker block(market_);
    entries_ = entries;
    market_->clear();
    for (const MarketEntry& entry : entries) {
        market_->addItem(entry.text, entry.market);
    }
    market_->setCurrentIndex(selected);
}

void LegBox::show_perp_rows()
{
    // Tests for "not spot" rather than for "perp", so the rows stay visible while no market is
    // chosen.
    const bool perp = market() != u"spot";
    form_->setRowVisible(leverage_, perp);
    form_->setRowVisible(margin_, perp);
}

bool LegBox::perp_rows_visible() const
{
    // Asking about the leverage row is enough, since both rows are switched together.
    return form_->isRowVisible(leverage_);
}

void LegBox::set_market_warning(const QString& text)
{
    market_warning_->setText(text);
    market_warning_->setVisible(!text.isEmpty());
}

void LegBox::set_status(const CheckStatus& status)
{
    const auto& p = design::colors();
    // The status is kept without its sign; the ✓ or ✗ is added only to the label's text.
    status_ = status;
    status_label_->setText(status_shown(status));
    const QString color = status.kind == StatusKind::ok     ? p.profit
                          : status.kind == StatusKind::fail ? p.loss
                                                            : p.text_muted;
    status_label_->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

void LegBox::set_read_only_note(const QString& text)
{
    read_only_->setText(text);
    read_only_->setVisible(!text.isEmpty());
}

// Brings the dashes back after an earlier result. The minimum order and the status are not
// touched, so a caller that wants them reset must do so itself.
void LegBox::clear_check_fields()
{
    acct_kind_->clear();
    balance_->clear();
    last_price_->clear();
    step_->clear();
}

void LegBox::set_number_field(QLineEdit* field, const std::optional<Decimal>& value)
{
    // A missing value empties the field, which shows the dash rather than a zero.
    field->setText(value ? text::num(*value) : QString());
}

}  // namespace qv::screens::binding_form
