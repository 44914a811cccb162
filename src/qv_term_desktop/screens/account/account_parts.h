#pragma once

// Parts of the account dialogs (payment, gift, referral, reports, top-up, security): the amount,
// countdown and network helpers of the payment forms, a payment-address box and the dialog that
// announces a payment.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QDateTime>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <vector>

class QLabel;
class QPushButton;

namespace qv::screens::account {

inline constexpr int CONTRACT_TAIL = 8;
inline const QString PREFERRED_CURRENCY = QStringLiteral("USDT");
inline const QString AMOUNT_PATTERN = QStringLiteral(R"(^\d{0,12}(?:[.,]\d{0,8})?$)");

// ---- time and amounts ----

// Minutes and seconds left ("mm:ss", minutes not capped); "00:00" without an expiry or once past.
QString remaining_text(const std::optional<QDateTime>& expiry, const QDateTime& now = QDateTime::currentDateTimeUtc());
// A typed amount: currency words ("usdt", "usdc", "usd") and "$" dropped, a comma taken as the
// decimal point, blanks ignored; nothing for empty or non-numeric text.
std::optional<Decimal> parse_amount(const QString& text);
// Fixed-point text without exponent, trailing zeros or trailing point.
QString plain_amount(const Decimal& value);
// The integer part (truncated toward zero) with blanks between thousands: 1234567.89 -> "1 234 567".
QString grouped_amount(const Decimal& value);

// ---- networks (any record with chain_asset_id, currency_id, currency_code, chain_id,
// chain_name and chain_short_name) ----

template <class Network>
std::vector<Network> networks_of(const std::vector<Network>& networks, const QString& currency)
{
    std::vector<Network> out;
    for (const Network& n : networks) {
        if (n.currency_code == currency) out.push_back(n);
    }
    return out;
}

template <class Network>
QStringList currency_codes(const std::vector<Network>& networks)
{
    QStringList codes;
    for (const Network& n : networks) {
        if (!codes.contains(n.currency_code)) codes.append(n.currency_code);
    }
    if (const qsizetype at = codes.indexOf(PREFERRED_CURRENCY); at > 0) codes.move(at, 0);
    return codes;
}

// The available network on the current one's chain, else the first with the default chain
// short name (ignoring case), else the first; nothing when none is available.
template <class Network>
std::optional<Network> pick_network(const std::vector<Network>& available,
                                    const std::optional<std::type_identity_t<Network>>& current,
                                    const QString& default_short_name)
{
    if (available.empty()) return std::nullopt;
    if (current) {
        for (const Network& n : available) {
            if (n.chain_id == current->chain_id) return n;
        }
    }
    for (const Network& n : available) {
        if (QString(n.chain_short_name).compare(default_short_name, Qt::CaseInsensitive) == 0) return n;
    }
    return available.front();
}

// A framed box with a payment address, its copy button and a contract line.
class AddressBox : public QFrame {
    Q_OBJECT

public:
    AddressBox(const QString& caption, const QString& copy_tip, QWidget* parent = nullptr);

    void set_address(const QString& address);
    void set_contract(const QString& text);
    QString address() const { return address_; }
    QLabel* address_label() const { return address_label_; }
    QLabel* contract_label() const { return contract_; }
    QPushButton* copy_button() const { return copy_; }

private:
    void copy();

    QString address_;
    QLabel* address_label_;
    QPushButton* copy_;
    QLabel* contract_;
};

struct PaidTexts {
    QString title;
    QString headline;
    QString big;
    QString sub;
    QString ok;
};

// Announces a successful payment.
class PaidDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit PaidDialog(const PaidTexts& texts, QWidget* parent = nullptr);
    QPushButton* ok_button() const { return ok_; }

private:
    QPushButton* ok_;
};

}  // namespace qv::screens::account
