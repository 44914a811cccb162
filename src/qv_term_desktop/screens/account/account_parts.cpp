/*
 * Supplies shared pieces for the account dialogs: countdown and amount texts, a payment-address
 * box and a modal payment announcement. The text helpers are pure functions of their arguments,
 * with parse_amount going from typed text to a Decimal and the other two amount helpers going back
 * to text. The widgets build their whole layout in the constructor; afterwards AddressBox changes
 * only through its setters, and PaidDialog just waits for its button.
 */
#include "qv_term_desktop/screens/account/account_parts.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv::screens::account {

using namespace widgets;
using namespace qv::dialogs;

// ---- time and amounts ----

QString remaining_text(const std::optional<QDateTime>& expiry, const QDateTime& now)
{
    if (!expiry || !expiry->isValid()) return QStringLiteral("00:00");
    // Whole seconds, never below zero: 125900 ms left gives 125 and the text "02:05", while two
    // hours give "120:00".
    const qint64 left = std::max<qint64>(0, now.msecsTo(*expiry) / 1000);
    return QStringLiteral("%1:%2").arg(left / 60, 2, 10, QLatin1Char('0')).arg(left % 60, 2, 10, QLatin1Char('0'));
}

std::optional<Decimal> parse_amount(const QString& text)
{
    QString plain = text.trimmed().toLower();
    // The longer words come first: removing "usd" before "usdt" would leave a stray "t".
    // Lower-casing above lets "USDT" match.
    for (const char* word : {"usdt", "usdc", "usd", "$"}) plain.remove(QLatin1String(word));
    plain.replace(u',', u'.');
    // Removes inner blanks too, no-break spaces included, so " 1 250,5 USDT" reaches the parser as
    // "1250.5". Since a comma is the decimal point, "1,250" means one and a quarter.
    plain.erase(std::remove_if(plain.begin(), plain.end(), [](QChar c) { return c.isSpace(); }), plain.end());
    if (plain.isEmpty()) return std::nullopt;
    return Decimal::parse(QStringView(plain));
}

QString plain_amount(const Decimal& value)
{
    return fmt_amount(value);
}

QString grouped_amount(const Decimal& value)
{
    const Decimal whole = value.quantize(0, wire::Rounding::down);
    // The sign is set aside so that grouping sees digits only, and is put back at the end.
    QString digits = QString::fromStdString(whole.abs().to_plain_string());
    // Works from the right so that earlier positions stay valid: "1234567" becomes "1234 567" and
    // then "1 234 567". With three digits or fewer the loop does not run.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u' ');
    return whole.sign() < 0 ? u'-' + digits : digits;
}

// ---- AddressBox ----

AddressBox::AddressBox(const QString& caption, const QString& copy_tip, QWidget* parent) : QFrame(parent)
{
    const design::Palette& c = design::colors();
    // The style sheet selects by this name. QLabel is a QFrame too, so a plain QFrame rule would
    // also draw the border around the labels inside.
    setObjectName(QStringLiteral("topupBox"));
    setStyleSheet(QStringLiteral("QFrame#topupBox { background: %1; border: 1px solid %2; "
                                 "border-radius: 8px; }")
                      .arg(c.surface_2, c.border));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    column->addWidget(label(caption, 12, QStringLiteral("text_muted"), false, false, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    address_label_ = label(QString(), 13, QStringLiteral("text"), true, false, this);
    // Lets the user select the address, or part of it, by hand besides using the button.
    address_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copy_ = icon_button(QStringLiteral("copy"), copy_tip, 22, 14, QStringLiteral("text_muted"), false, this);
    connect(copy_, &QPushButton::clicked, this, [this] { copy(); });
    row->addWidget(address_label_);
    row->addWidget(copy_);
    // Takes up the spare width, which keeps the button right beside the address.
    row->addStretch();
    column->addLayout(row);
    contract_ = label(QString(), 11, QStringLiteral("text_faint"), false, false, this);
    column->addWidget(contract_);
}

void AddressBox::set_address(const QString& address)
{
    // Stored apart from the label, so copying does not depend on how the label shows the text.
    address_ = address;
    address_label_->setText(address);
}

void AddressBox::set_contract(const QString& text)
{
    contract_->setText(text);
}

void AddressBox::copy()
{
    // With no address yet the clipboard keeps its content and no "copied" message appears.
    if (address_.isEmpty()) return;
    QApplication::clipboard()->setText(address_);
    toast(t(u"common.copied"), address_label_);
}

// ---- PaidDialog ----

PaidDialog::PaidDialog(const PaidTexts& texts, QWidget* parent) : chrome::ChromeDialog(texts.title, parent)
{
    const design::Palette& c = design::colors();
    // Only marks the dialog as modal; showing it is up to the caller.
    setModal(true);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(24, 26, 24, 16);
    column->setSpacing(12);
    auto* disc = new QLabel(body());
    disc->setPixmap(check_disc(84, c.profit, QStringLiteral("#FFFFFF")));
    disc->setAlignment(Qt::AlignCenter);
    disc->setStyleSheet(QStringLiteral("background: transparent;"));
    column->addWidget(disc, 0, Qt::AlignHCenter);
    // One entry per text line, in the order shown from top to bottom. `text` is a reference into
    // `texts`, so the table must not outlive this constructor.
    const struct {
        const QString& text;
        int px;
        const char* role;
        bool bold;
    } lines[] = {
        {texts.headline, 17, "text", true},
        {texts.big, 44, "profit", true},
        {texts.sub, 14, "text_muted", false},
    };
    for (const auto& line : lines) {
        QLabel* shown = label(line.text, line.px, QString::fromLatin1(line.role), line.bold, true, body());
        shown->setAlignment(Qt::AlignCenter);
        column->addWidget(shown);
    }
    column->addSpacing(12);
    ok_ = primary_button(texts.ok, 34, body());
    ok_->setMinimumWidth(140);
    // Closes the dialog with the Accepted result.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(ok_, 0, Qt::AlignHCenter);
}

}  // namespace qv::screens::account
