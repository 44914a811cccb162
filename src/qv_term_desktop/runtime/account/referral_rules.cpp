/*
 * Decides whether money may leave the referral balance and produces the texts that go with it.
 * Each block function runs its checks in a fixed order and returns the first refusal, so an empty
 * text means the action can start. A typed amount goes through parse_amount first, and its
 * optional result goes straight into amount_error, which reads none as invalid. The freeze hint is
 * read again on each call, so an earlier answer can go out of date.
 */
#include "qv_term_desktop/runtime/account/referral_rules.h"

#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace qv::account {

namespace {

using wire::Rounding;

// Each view is compared by pointer and length, because a string_view need not end in a null. The
// match is exact, case included.
bool among(QStringView code, auto names)
{
    return std::any_of(names.begin(), names.end(), [code](std::string_view name) {
        return code == QLatin1String(name.data(), qsizetype(name.size()));
    });
}

// No hint and an empty hint both come back as empty text, so callers need a single test.
QString frozen()
{
    return state::frozen_hint().value_or(QString());
}

QString below_min(const Decimal& minimum, const QString& code)
{
    return qv::t(u"referral.withdraw.below_min", {{QStringLiteral("amount"), amount_text(minimum, code)}});
}

// Trailing zeros and then a trailing point removed from fixed-point text.
QString without_trailing_zeros(QString text)
{
    // The point is required before zeros are cut: "2.50" gives "2.5" and "2.00" gives "2", while
    // "100" must not shrink to "1".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    // "-0.00" is stripped to "-0" above, and a zero is shown without a sign.
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

}  // namespace

bool is_code_retry(QStringView code)
{
    return among(code, CODE_RETRY);
}

bool is_code_restart(QStringView code)
{
    return among(code, CODE_RESTART);
}

// An open request is reported before the minimum is checked, so a user whose balance is now low
// still learns about the pending order. A balance equal to the minimum passes.
QString withdraw_block(const ReferralInfo& info)
{
    const WithdrawalRules& rules = info.withdrawal;
    if (!rules.enabled) return qv::t(u"referral.withdraw.disabled");
    if (QString hint = frozen(); !hint.isEmpty()) return hint;
    if (rules.active) {
        const Withdrawal& active = *rules.active;
        // The numeric id stands in only when there is no order id at all; an order id that is
        // present but empty is used as it is.
        const QString order = active.order_id.value_or(QString::number(active.id));
        return qv::t(u"referral.withdraw.pending",
                     {{QStringLiteral("order"), order},
                      {QStringLiteral("amount"), amount_text(active.amount.value_or(Decimal(0)), info.currency_code)}});
    }
    if (info.wallet.balance < rules.min_amount) return below_min(rules.min_amount, info.currency_code);
    return {};
}

// There is no minimum here: any balance above zero passes, while zero and negative balances are
// refused.
QString transfer_block(const ReferralInfo& info)
{
    if (QString hint = frozen(); !hint.isEmpty()) return hint;
    if (info.wallet.balance.sign() <= 0) return qv::t(u"referral.transfer.empty");
    return {};
}

QString pay_block(const ReferralInfo& info, const AccountMeta& meta)
{
    if (!meta.current.can_change) return qv::t(u"account.err.no_change");
    if (QString hint = frozen(); !hint.isEmpty()) return hint;
    // The minimum is sought in the wallet's own currency, since it is compared with the balance
    // below without conversion. None means no purchasable plan gave a price in it.
    const std::optional<Decimal> minimum = subscription_min(meta, info.currency_code);
    const bool balance_method = std::any_of(meta.methods.begin(), meta.methods.end(), [](const PaymentMethod& m) {
        return m.kind == QLatin1String(KIND_BALANCE.data(), qsizetype(KIND_BALANCE.size()));
    });
    if (!minimum || !balance_method) return qv::t(u"referral.pay.unavailable");
    if (info.wallet.balance < *minimum) {
        return qv::t(u"referral.pay.below_min",
                     {{QStringLiteral("amount"), amount_text(*minimum, info.currency_code)}});
    }
    return {};
}

// A plan without a price in this currency is skipped, not counted as zero: totals of 12, none and
// 9 give 9. With no usable plan the result stays none.
std::optional<Decimal> subscription_min(const AccountMeta& meta, const QString& currency)
{
    std::optional<Decimal> least;
    for (const Plan& plan : meta.plans) {
        if (!plan.purchasable) continue;
        const std::optional<Decimal> price = cheapest_total(plan, currency);
        if (price && (!least || *price < *least)) least = price;
    }
    return least;
}

// " 1 250,5 USDT " becomes "1250.5" and then passes the pattern. A comma is read as the decimal
// sign, so "1,250.50" turns into "1.250.50" and is refused.
std::optional<Decimal> parse_amount(const QString& text)
{
    // Lowercasing comes first because the removal of "usdt" below is case-sensitive.
    QString plain = text.trimmed().toLower();
    plain.remove(QStringLiteral("usdt"));
    plain.replace(u',', u'.');
    plain.erase(std::remove_if(plain.begin(), plain.end(), [](QChar c) { return c.isSpace(); }), plain.end());
    plain = plain.trimmed();
    // Only plain decimal notation: no exponent (which could ask for an absurd scale), no NaN or
    // infinity, no sign but a leading minus (refused below anyway).
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
    // The length limit is tested before the pattern and the parser, so at most 64 characters reach
    // either of them.
    if (plain.size() > 64 || !number.match(plain).hasMatch()) return std::nullopt;
    const std::optional<Decimal> value = Decimal::parse(QStringView(plain));
    if (!value) return std::nullopt;
    const Decimal rounded = value->quantize(-AMOUNT_PLACES, Rounding::half_even);
    // The sign is tested after rounding: 0.0000005 is a tie that goes to the even 0.000000 and is
    // refused, while 0.0000015 becomes 0.000002 and passes.
    if (rounded.sign() <= 0) return std::nullopt;
    return rounded;
}

// The minimum is checked before the balance. With a minimum of 10 and a balance of 5, an amount of
// 7 reports the minimum and 12 reports too high. Amounts equal to either limit pass that check.
QString amount_error(const std::optional<Decimal>& amount, const Decimal& balance,
                     const std::optional<Decimal>& minimum, const QString& code)
{
    if (!amount) return qv::t(u"referral.amount.invalid");
    if (minimum && *minimum > *amount) return below_min(*minimum, code);
    if (*amount > balance) return qv::t(u"referral.amount.too_high");
    return {};
}

// Checks only the length and the alphabet, without decoding. The answer holds for the trimmed
// text, while the caller's own copy keeps its blanks.
bool is_sol_address(const QString& text)
{
    static const QRegularExpression re(QString::fromLatin1(SOL_ADDRESS_RE));
    return re.match(text.trimmed()).hasMatch();
}

QString new_request_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString balance_text(const std::optional<Decimal>& value, const QString& code)
{
    const Decimal shown = value.value_or(Decimal(0)).quantize(-2, Rounding::half_even);
    const QString number = QString::fromStdString(shown.to_plain_string());
    const QString unit = code.trimmed();
    return unit.isEmpty() ? number : number + u' ' + unit;
}

// For display only, because rounding can show more than the value: 0.126 becomes "0.13". Use
// exact_text where the amount itself matters, as it keeps "0.126".
QString plain_text(const Decimal& value)
{
    if (value.is_integer()) return QString::fromStdString(value.quantize(0, Rounding::half_even).to_plain_string());
    return without_trailing_zeros(QString::fromStdString(value.quantize(-2, Rounding::half_even).to_plain_string()));
}

QString exact_text(const Decimal& value)
{
    if (value.is_integer()) return QString::fromStdString(value.quantize(0, Rounding::half_even).to_plain_string());
    return without_trailing_zeros(QString::fromStdString(value.to_plain_string()));
}

// An amount of 12.50 with code USDT and 25 percent reads "12.5 USDT · 25 %". From 100 percent up,
// a word replaces the number.
QString preset_label(const AmountPreset& preset, const QString& code)
{
    const QString share =
        preset.pct >= 100 ? qv::t(u"referral.preset.all") : QString::number(preset.pct) + QStringLiteral(" %");
    return plain_text(preset.amount) + u' ' + code + QStringLiteral(" · ") + share;
}

QString short_address(const std::optional<QString>& text, int head, int tail)
{
    const QString whole = text.value_or(QString()).trimmed();
    // The extra one is the ellipsis. With 6 and 6, a text of 13 characters stays whole because the
    // short form would be just as long; 14 is the first length that is cut.
    if (whole.size() <= head + tail + 1) return whole;
    return whole.left(head) + QStringLiteral("…") + whole.right(tail);
}

// A status outside the three known ones is shown as it came, so a new one is not hidden.
QString status_text(const Withdrawal& withdrawal)
{
    if (withdrawal.status == STATUS_PENDING) return qv::t(u"referral.status.pending");
    if (withdrawal.status == STATUS_COMPLETED) return qv::t(u"referral.status.completed");
    if (withdrawal.status == STATUS_REJECTED) return qv::t(u"referral.status.rejected");
    return withdrawal.status;
}

// Completed requests give a shortened hash and rejected ones the reason. Every other status,
// unknown ones included, gives the deadline, or nothing without one.
QString withdrawal_note(const Withdrawal& withdrawal)
{
    if (withdrawal.status == STATUS_COMPLETED) return short_address(withdrawal.tx_hash, 8, 6);
    if (withdrawal.status == STATUS_REJECTED) return withdrawal.rejection_reason.value_or(QString());
    if (!withdrawal.deadline) return {};
    return qv::t(u"referral.until", {{QStringLiteral("date"), date_text(*withdrawal.deadline)}});
}

// A completed request without a hash falls back to the address, as do all other statuses; a
// rejection reason is not returned here.
QString withdrawal_full(const Withdrawal& withdrawal)
{
    if (withdrawal.status == STATUS_COMPLETED && withdrawal.tx_hash && !withdrawal.tx_hash->isEmpty()) {
        return *withdrawal.tx_hash;
    }
    return withdrawal.address.value_or(QString());
}

}  // namespace qv::account
