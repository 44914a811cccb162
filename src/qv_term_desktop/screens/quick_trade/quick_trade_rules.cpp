/*
 * Turns two optional legs, their prices, a typed volume and a trade's answer into decimals, a
 * checked trade input and display text. On the way out a volume is floored to the step from
 * common_step, the same flooring that step_warning announces, and build_input then converts it to
 * config units. On the way back refused and is_unsigned classify the answer, and result_summary
 * words it leg by leg. Missing data travels as an empty optional, which estimates and leg labels
 * show as a dash.
 */
#include "qv_term_desktop/screens/quick_trade/quick_trade_rules.h"

#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/runtime/trading/lotmath.h"
#include "qv_term_desktop/screens/common/prices.h"

#include <QStringList>

namespace qv::screens::quick_trade {

using i18n::t;

namespace {

const QString DASH = QStringLiteral("—");

// A step of zero or below counts as missing. The multiplier brings the leg's own step to config
// units, where two legs can be compared: a step of 0.1 with a multiplier of 1000 becomes 100.
std::optional<Decimal> config_step(const std::optional<BindingLeg>& leg)
{
    if (!leg || !leg->step_base || leg->step_base->sign() <= 0) {
        return std::nullopt;
    }
    return *leg->step_base * leg->base_multiplier;
}

QString estimate_text(const Decimal& volume, const std::optional<Decimal>& price)
{
    const auto usd = quote_estimate(volume, price);
    return usd ? text::quote(*usd) : DASH;
}

QString leg_note(const contracts::ManualLegResult& leg)
{
    return api::humanize(leg.code, leg.params, leg.message.value_or(QString()));
}

QString leg_part(const contracts::ManualLegResult& leg)
{
    const QString name = wire::enum_qtext(leg.leg);
    const QString note = leg_note(leg);
    // An unplaced leg reads as its name and the reason, with a stock text when no reason came. A
    // placed one gives side, size and market, and keeps its note in brackets.
    if (!leg.placed) {
        return name + QStringLiteral(": ") + (note.isEmpty() ? t(u"quick.not_sent") : note);
    }
    QString part = name + QChar(u' ') + wire::enum_qtext(leg.side).toUpper() + QChar(u' ') + text::num(leg.size_base) +
                   QChar(u' ') + leg.exchange.toUpper() + QChar(u':') + leg.symbol;
    if (!note.isEmpty()) {
        part += QStringLiteral(" (") + note + u')';
    }
    return part;
}

}  // namespace

// The base class keeps UTF-8 for what(); text_ keeps the original QString so the panel can show it
// without converting back.
VolumeError::VolumeError(const QString& text) : std::invalid_argument(text.toStdString()), text_(text)
{}

// The steps are combined in config units first, because the legs may have different multipliers,
// and converted to display units last, so the result compares directly with a typed volume. A
// combined step of 1000 with a display multiplier of 1000 reads as 1.
std::optional<Decimal> common_step(const std::optional<BindingLeg>& a, const std::optional<BindingLeg>& b)
{
    const auto step = trading::pair_step(config_step(a), config_step(b));
    if (!step) {
        return std::nullopt;
    }
    return trading::to_display(step, trading::display_mult(a ? std::optional(a->base_multiplier) : std::nullopt,
                                                           b ? std::optional(b->base_multiplier) : std::nullopt));
}

// For a volume of 1.07 and a step of 0.05 the whole quotient is 21 and the result 1.05. A positive
// volume below the step gives 0, which send() refuses with a text of its own.
Decimal floored_volume(const Decimal& volume, const std::optional<Decimal>& step)
{
    if (!step || step->sign() <= 0 || volume.sign() <= 0) {
        return volume;
    }
    // Both are positive, so the truncated quotient is the floor.
    return volume.divide_integer(*step) * *step;
}

std::optional<QString> step_warning(const Decimal& volume, const std::optional<BindingLeg>& a,
                                    const std::optional<BindingLeg>& b)
{
    const auto step = common_step(a, b);
    if (!step || volume.sign() <= 0) {
        return std::nullopt;
    }
    // This must stay the same flooring that send() applies, or the warning would name another
    // amount than the one sent. With a step of 0.05, 1.07 warns and names 1.05, while 1.05 passes
    // silently.
    const Decimal floored = floored_volume(volume, step);
    if (floored == volume) {
        return std::nullopt;
    }
    return t(u"quick.warn_step", {{"step", text::num(*step)}, {"snapped", text::num(floored)}});
}

std::optional<Decimal> mean_price(const std::optional<Decimal>& a, const std::optional<Decimal>& b)
{
    return common::mean_price(a, b);
}

std::optional<Decimal> quote_estimate(const Decimal& volume, const std::optional<Decimal>& price)
{
    if (!price || volume.sign() <= 0) {
        return std::nullopt;
    }
    return volume * *price;
}

QString quote_line(const Decimal& volume, const std::optional<Decimal>& price_a, const std::optional<Decimal>& price_b,
                   bool per_leg, const QString& exchange_a, const QString& exchange_b)
{
    if (!per_leg) {
        return QStringLiteral("≈ ") + estimate_text(volume, mean_price(price_a, price_b)) + QStringLiteral(" USD");
    }
    return QStringLiteral("≈ ") + estimate_text(volume, price_a) + QStringLiteral(" USD · ") + exchange_a + u'\n' +
           QStringLiteral("≈ ") + estimate_text(volume, price_b) + QStringLiteral(" USD · ") + exchange_b;
}

std::pair<QString, QString> polarity(const QString& direction)
{
    if (direction == u"a_long_b_short") {
        return {QStringLiteral("LONG"), QStringLiteral("SHORT")};
    }
    // Unrecognised text also ends here, without an error.
    return {QStringLiteral("SHORT"), QStringLiteral("LONG")};
}

QString leg_label(const std::optional<BindingLeg>& leg)
{
    if (!leg) {
        return DASH;
    }
    return leg->exchange.toUpper() + QChar(u':') + leg->symbol;
}

ManualTradeInput build_input(contracts::ManualAction action, contracts::ManualScope scope, const Decimal& volume,
                             std::optional<contracts::Direction> direction, const Decimal& mult)
{
    if (volume.sign() <= 0) {
        throw VolumeError(t(u"quick.val.size"));
    }
    ManualTradeInput input;
    input.action = action;
    input.scope = scope;
    // No rounding happens here, so the caller floors the volume beforehand. A volume of 2 with a
    // mult of 1000 becomes a size_base of 2000.
    input.size_base = *trading::to_config(volume, mult);
    input.direction = direction;
    return wire::checked(std::move(input));
}

bool refused(const ManualTradeResult& result)
{
    if (result.placed < result.total) {
        return true;
    }
    // The counters alone don't settle it: a leg marked as not placed makes the trade refused even
    // when placed equals total. A trade with 1 of 2 placed was already caught above, although one
    // order went through.
    for (const auto& leg : result.legs) {
        if (!leg.placed) {
            return true;
        }
    }
    return false;
}

bool is_unsigned(const ManualTradeResult& result)
{
    for (const auto& leg : result.legs) {
        if (leg.code != u"mandate_refused") {
            continue;
        }
        for (const auto& [key, value] : leg.params) {
            // Both the code and this reason must match, so a mandate refused for another reason is
            // not reported as unsigned. The type is tested before the value is read as a string.
            if (key == u"reason" && value.is_string() && value.get<std::string>() == "no_mandate") {
                return true;
            }
        }
    }
    return false;
}

QString result_summary(const ManualTradeResult& result)
{
    QString head;
    // With no leg tried a count would say nothing, so the answer's own message leads the line.
    if (result.total == 0) {
        head = result.message.value_or(QString());
    } else {
        head = t(result.action == contracts::ManualAction::open ? u"quick.sent_open" : u"quick.sent_close",
                 {{"placed", qlonglong(result.placed)}, {"total", qlonglong(result.total)}});
    }
    QStringList parts;
    for (const auto& leg : result.legs) {
        parts.append(leg_part(leg));
    }
    if (parts.isEmpty()) {
        return head;
    }
    return head + QStringLiteral(" — ") + parts.join(u" · ");
}

}  // namespace qv::screens::quick_trade
