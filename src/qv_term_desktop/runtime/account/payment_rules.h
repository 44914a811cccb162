#pragma once

// How the account area presents payments: the steps a purchase or a gift goes through, the
// methods a purchase offers, plan prices in a currency and the period tiles, the buy-or-extend
// caption, subscription date lines, the recipient UID rule, the two-line form of a link, the
// channel rows of the profile panel, the referral balance text and the referral terms as rich
// text. Pure functions of their arguments, the interface language and the account's time zone.
// Money stays Decimal throughout.

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace qv::account {

// The plan codes counted as paid.
inline const std::array<QString, 3> PAID_PLAN_CODES = {QStringLiteral("premium"), QStringLiteral("infinity"),
                                                       QStringLiteral("free_premium")};
// The plan that every buy-premium action preselects.
inline const QString PREMIUM_PLAN_CODE = QStringLiteral("premium");
// The method code of paying from the referral balance.
inline const QString METHOD_BALANCE = QStringLiteral("referral_balance");
// Shown in place of a missing value.
inline const QString DASH = QStringLiteral("—");

// Wizard steps.
inline const QString STEP_PLAN = QStringLiteral("plan");
inline const QString STEP_METHOD = QStringLiteral("method");
inline const QString STEP_RECIPIENT = QStringLiteral("recipient");
inline const QString STEP_SETUP = QStringLiteral("setup");
inline const QString STEP_PAY = QStringLiteral("pay");
inline const QString STEP_CONFIRM = QStringLiteral("confirm");

// The unit after every period tile's price, whatever currency is chosen.
inline const QString PRICE_LABEL = QStringLiteral("USD");
// Digits of a user id.
inline constexpr int UID_LENGTH = 10;
// The title of the channel row of the maker's chat bot.
inline const QString SCREENER_BOT_TITLE = QStringLiteral("Quenvale | Moxtrel");

bool is_paid_plan(const std::optional<QString>& code);

// ---- steps and methods ----

// ("plan", "method", "confirm") for a balance kind, else (also with no kind chosen yet)
// ("plan", "method", "setup", "pay").
QStringList purchase_steps(const QString& method_kind);
QStringList gift_steps();
// The catalogue key of each step.
QStringList step_keys(const QStringList& steps);
// The methods whose kind is the balance kind exactly when the purchase is paid from the balance,
// which a gift never is.
QList<PaymentMethod> methods_for(const QList<PaymentMethod>& methods, const QString& purpose,
                                 bool from_balance = false);

// ---- prices ----

// The total of the first price in that currency (codes compared trimmed and upper-cased) that has one.
std::optional<Decimal> price_in(const PlanPeriod& period, const QString& currency);
// The least price_in over the plan's periods.
std::optional<Decimal> cheapest_total(const Plan& plan, const QString& currency);
bool balance_covers(const std::optional<Decimal>& balance, const Plan& plan, const QString& currency);
// A whole value without a point (150.00 -> "150"), any other with two decimals, half to even.
QString money_text(const Decimal& value);
// money_text, a blank and the trimmed code; the number alone without a code.
QString amount_text(const Decimal& value, const QString& currency);
// Two decimals (half to even, 0 when absent), a blank and the code, trimmed.
QString referral_amount_text(const std::optional<Decimal>& balance, const QString& currency);

// One tile of the plan page.
struct PeriodTile {
    std::int64_t period_id = 0;
    std::int64_t months = 0;
    QString title;
    Decimal amount;
    QString price;
    QString monthly;  // empty when the currency's price is not the period's own total
    QString discount;
    QStringList notes;  // only for a discounted period
    bool best = false;
    friend bool operator==(const PeriodTile&, const PeriodTile&) = default;
};

// A tile per period that has a price in the currency, in the plan's order.
QList<PeriodTile> period_tiles(const Plan& plan, const QString& currency);
// The plan's period with that id; null for no id or none matching.
const PlanPeriod* period_of(const Plan& plan, std::optional<std::int64_t> period_id);

// ---- plans and subscription lines ----

// The plans that cannot be bought first, then those that can, each group in the order received.
QList<Plan> plans_for_display(const QList<Plan>& plans);
// "Extend the subscription" for a paid plan, else "Buy a subscription".
QString buy_label_for(const std::optional<QString>& plan_code);
QString buy_label(const CurrentSubscription& current);
// The day in the account's time zone: dd.mm.yyyy in Russian, yyyy-mm-dd otherwise.
QString date_text(const QDateTime& instant);
// The invoice's plan title and period label joined by " · ".
QString plan_period_text(const AccountInvoice& invoice, const AccountMeta& meta);
QString paid_until_text(const CurrentSubscription& current);
QString subscription_tail(const CurrentSubscription& current);
QString sidebar_expiry(const CurrentSubscription& current);

// ---- recipient ids ----

// The decimal digits of the text, in order, at most UID_LENGTH.
QString uid_digits(const QString& text);
// Exactly UID_LENGTH decimal digits (blanks around ignored), the first not 0.
bool is_valid_uid(const QString& text);

// ---- links and channel rows ----

// The link without its web scheme, split before the first "?" (the tail keeps the "?").
QPair<QString, QString> link_lines(const QString& link);
// The chat bot's row first (when a user name is given), then each channel with a link not listed yet.
QList<Channel> sidebar_channels(const QString& bot_username, const QList<Channel>& channels);

// ---- referral terms ----

// The terms text as paragraphs of rich text: top-level lines, indented headers ending in ":" and
// their items with a dash; only b, i, u, s and code tags survive, everything else shows as text.
QString terms_html(const QString& text);

}  // namespace qv::account
