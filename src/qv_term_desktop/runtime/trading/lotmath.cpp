#include "qv_term_desktop/runtime/trading/lotmath.h"

#include "qv_term_contracts/symbols.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <QVariantMap>

#include <cstdint>

namespace qv::trading {
namespace {

const Decimal ONE(1);

Decimal or_one(const std::optional<Decimal>& value)
{
    return value ? *value : ONE;
}

bool positive(const std::optional<Decimal>& value)
{
    return value && value->sign() > 0;
}

// The remainder of value ÷ step with the dividend's sign. The arithmetic refuses an integer
// quotient of more than 28 digits, so for a value far above the step the multiples of
// step × 10^k are taken off first; that keeps the result exact.
Decimal exact_remainder(Decimal value, const Decimal& step)
{
    constexpr std::int64_t MAX_GAP = Decimal::PRECISION - 2;
    for (;;) {
        const std::int64_t gap = value.adjusted() - step.adjusted();
        if (value.is_zero() || gap <= MAX_GAP) {
            return value.remainder(step);
        }
        const Decimal scaled = step * Decimal::from_parts(false, 1, gap - MAX_GAP);
        value = value.remainder(scaled);
    }
}

Decimal gcd(Decimal a, Decimal b)
{
    while (!b.is_zero()) {
        Decimal rest = exact_remainder(a, b);
        a = std::move(b);
        b = std::move(rest);
    }
    return a;
}

}  // namespace

Decimal display_mult(const std::optional<Decimal>& a, const std::optional<Decimal>& b)
{
    const auto effective = [](const std::optional<Decimal>& m) { return m && !m->is_zero() ? *m : ONE; };
    return std::max(effective(a), effective(b));
}

std::optional<QString> ticker_of(const QString& symbol, const QString& quote)
{
    // Exchanges write "BTC_USDT", "BTC-USDT" or "BTC/USDT": the base is what the canonical
    // symbol holds before its quote, never "BTC_".
    const QString sym = contracts::canonical(symbol);
    const QString q = contracts::canonical(quote);
    if (q.isEmpty() || sym.size() <= q.size() || !sym.endsWith(q)) {
        return std::nullopt;
    }
    return sym.left(sym.size() - q.size());
}

std::optional<QString> display_ticker(const QList<TradedLeg>& legs)
{
    if (legs.isEmpty()) {
        return std::nullopt;
    }
    Decimal largest = or_one(legs.front().base_multiplier);
    for (const TradedLeg& leg : legs) {
        largest = std::max(largest, or_one(leg.base_multiplier));
    }
    for (const TradedLeg& leg : legs) {
        if (or_one(leg.base_multiplier) != largest) {
            continue;
        }
        if (auto ticker = ticker_of(leg.symbol, leg.quote)) {
            return ticker;
        }
    }
    return std::nullopt;
}

std::optional<QString> pair_ticker(const std::optional<TradedLeg>& a, const std::optional<TradedLeg>& b)
{
    if (!a || !b) {
        return std::nullopt;
    }
    return display_ticker({*a, *b});
}

std::optional<Decimal> to_display(const std::optional<Decimal>& value, const Decimal& mult)
{
    if (!value || mult <= ONE) {
        return value;
    }
    return *value / mult;
}

std::optional<Decimal> to_config(const std::optional<Decimal>& value, const Decimal& mult)
{
    if (!value || mult <= ONE) {
        return value;
    }
    return *value * mult;
}

std::optional<Decimal> display_price(const std::optional<Decimal>& price, const Decimal& leg_mult, const Decimal& mult)
{
    if (!price || leg_mult.sign() <= 0 || leg_mult == mult) {
        return price;
    }
    return *price * mult / leg_mult;
}

std::optional<Decimal> pair_step(const std::optional<Decimal>& a, const std::optional<Decimal>& b)
{
    if (!positive(a) || !positive(b)) {
        return std::nullopt;
    }
    // Both are terminating decimals, so over a common power of ten they are whole numbers and
    // their gcd is exact; a ÷ gcd is then a whole number as well.
    const Decimal divisor = gcd(*a, *b);
    return (*a / divisor) * *b;
}

bool step_ok(const Decimal& value, const std::optional<Decimal>& step)
{
    if (!positive(step) || value.sign() <= 0) {
        return true;
    }
    return exact_remainder(value, *step).is_zero();
}

Decimal round_to_step(const Decimal& value, const std::optional<Decimal>& step)
{
    if (!positive(step)) {
        return value;
    }
    Decimal steps = value / *step;
    if (steps.exponent() < 0) {
        steps = steps.quantize(0, wire::Rounding::half_up);
    }
    return steps * *step;
}

std::optional<LotIssue> lot_issue(const Decimal& size, const Decimal& minimum, const std::optional<Decimal>& step)
{
    if (size.sign() <= 0) {
        return std::nullopt;
    }
    if (minimum.sign() > 0 && size < minimum) {
        return LotIssue{QString::fromLatin1(LOT_ISSUE_MIN),
                        t(u"common.lot.min", QVariantMap{{"min", text::num(minimum)}})};
    }
    if (step && !step_ok(size, step)) {
        return LotIssue{QString::fromLatin1(LOT_ISSUE_STEP),
                        t(u"common.lot.step",
                          QVariantMap{{"step", text::num(*step)}, {"rounded", text::num(round_to_step(size, step))}})};
    }
    return std::nullopt;
}

}  // namespace qv::trading
