/*
 * Turns the records of one binding into the texts and colours of its row in the home list.
 * strategy_row calls one cell function per column; these rest on value functions such as corridor,
 * live_pair and funding_diff, which return nothing when their data is missing, and the cell then
 * shows a dash. The range mode runs through the spread and funding columns, where it decides which
 * leg is short and so the order or sign of the numbers. Header texts, row cells and the column
 * constants must keep the same order.
 */
#include "qv_term_desktop/screens/bindings/home_list_cells.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/common/deal_colors.h"
#include "qv_term_desktop/screens/common/spreads.h"
#include "qv_term_desktop/wire/enums.h"

#include <QVariantMap>

#include <algorithm>

namespace qv::screens::bindings {

using namespace qv::screens::common;

using i18n::t;
using wire::Rounding;

namespace {

const QString DASH = QStringLiteral("—");
const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm");

// Divergence is long on leg A and short on leg B; any other mode text gives the opposite
// direction.
QString direction_of(QStringView mode)
{
    return is_divergence(mode) ? QStringLiteral("a_long_b_short") : QStringLiteral("a_short_b_long");
}

QString fixed(const Decimal& value, int places)
{
    // The exponent is the negated number of places: two places round to 0.01, and half to even
    // makes 0.125 into 0.12 but 0.135 into 0.14.
    Decimal q = value.quantize(-places, Rounding::half_even);
    if (q.is_zero()) {
        q = q.abs();  // no "-0.00" for a value that rounds to nothing
    }
    return QString::fromStdString(q.to_plain_string());
}

QString market_text(const BindingLeg& leg)
{
    return QString::fromUtf8(wire::enum_text(leg.market));
}

OptDecimal rate_8h(const std::optional<contracts::LegFundingView>& leg)
{
    if (!leg || !leg->interval_h || *leg->interval_h == 0) {
        return std::nullopt;
    }
    return leg->rate * Decimal(8) / Decimal(static_cast<long long>(*leg->interval_h));
}

QString two_lines(const QString& a, const QString& b)
{
    return a + QLatin1Char('\n') + b;
}

QString user_time(const QDateTime& time)
{
    return text::to_user_tz(time).toString(DATE_FORMAT);
}

// A missing leg does not count as spot.
bool is_spot(const std::optional<BindingLeg>& leg)
{
    return leg && leg->market == contracts::MarketType::spot;
}

// A funding period in hours, with the hour unit of the interface language.
QString period_hours(std::int64_t hours)
{
    return t(u"strategies.period_hours", QVariantMap{{QStringLiteral("hours"), QString::number(hours)}});
}

}  // namespace

QStringList list_cols()
{
    // The position of a key is its column number, so "strategies.col.range" at 6 has to match
    // RANGE_COL. A key too many fails to compile, but one too few leaves a null pointer at the
    // end, so COL_COUNT and this table change together.
    static const char* const keys[COL_COUNT] = {
        "strategies.col.name",           "common.status",
        "strategies.col.collection",     "common.binding",
        "strategies.col.range_lot",      "strategies.col.range_period",
        "strategies.col.range",          "strategies.col.delta",
        "strategies.col.spread_entry",   "strategies.col.spread_exit",
        "strategies.col.slippage",       "strategies.col.funding",
        "strategies.col.funding_8h",     "strategies.col.funding_diff",
        "strategies.col.funding_at",     "strategies.col.realized_usd",
        "strategies.col.unrealized_usd", "strategies.col.total_usd",
        "strategies.col.created",        "strategies.col.activity",
    };
    QStringList out;
    out.reserve(COL_COUNT);
    for (const char* key : keys) {
        out.append(t(QString::fromLatin1(key)));
    }
    return out;
}

QString status_key(const BindingListView& view)
{
    return view.status == contracts::StrategyStatus::archived ? STATUS_ARCHIVED : view.position_state;
}

QString status_label(const QString& key)
{
    if (key == STATUS_NONE) {
        return t(u"strategies.status.no_positions");
    }
    if (key == STATUS_OPEN) {
        return t(u"strategies.status.open");
    }
    if (key == STATUS_NO_HEDGE) {
        return t(u"strategies.status.no_hedge");
    }
    if (key == STATUS_CLOSED) {
        return t(u"strategies.status.closed");
    }
    if (key == STATUS_ARCHIVED) {
        return t(u"strategies.status.archived");
    }
    // A state without a text of its own is shown as the service sent it.
    return key;
}

QString display_status(const BindingListView& view)
{
    return status_label(status_key(view));
}

std::optional<QString> status_color(const BindingListView& view)
{
    const QString key = status_key(view);
    const design::Palette& p = design::colors();
    if (key == STATUS_NO_HEDGE) {
        return p.warn;
    }
    if (key == STATUS_OPEN) {
        return p.profit_soft;
    }
    if (key == STATUS_CLOSED) {
        return p.loss_soft;
    }
    // No positions, archived and unknown states have no colour of their own; the caller keeps its
    // default.
    return std::nullopt;
}

QString no_hedge_color()
{
    return design::colors().warn;
}

QString collection_state(const BindingListView& view)
{
    return view.collecting ? COLLECT_ACTIVE : COLLECT_STOPPED;
}

QString collection_cell(const BindingListView& view)
{
    return view.collecting ? t(u"strategies.collect_active") : t(u"strategies.collect_stopped");
}

QString collection_color(const BindingListView& view)
{
    const design::Palette& p = design::colors();
    return view.collecting ? p.profit_soft : p.loss_soft;
}

// The pair holds references into the view, so it must not outlive the view or be taken from a
// temporary.
std::pair<const std::optional<BindingLeg>&, const std::optional<BindingLeg>&> legs_by_axis(const BindingListView& view)
{
    return {view.leg_a, view.leg_b};
}

// Gives exactly two lines, leg A before leg B, even when a leg is missing; binding_cell indexes
// both without a check. The colours belong to the leg and do not follow the range mode.
QList<LegLine> binding_lines(const BindingListView& view)
{
    const design::Palette& p = design::colors();
    auto line = [](const std::optional<BindingLeg>& leg, const QString& role, const QString& color) {
        if (!leg) {
            // A missing leg keeps its role and colour but has an empty exchange and a dash as
            // label.
            return LegLine{role, color, QString(), DASH};
        }
        return LegLine{role + QLatin1Char(' ') + text::market_short(market_text(*leg)), color, leg->exchange,
                       leg->exchange.toUpper() + QLatin1Char(':') + leg->symbol};
    };
    return {line(view.leg_a, t(u"strategies.leg.max"), p.loss), line(view.leg_b, t(u"strategies.leg.min"), p.profit)};
}

QString binding_cell(const BindingListView& view)
{
    const QList<LegLine> lines = binding_lines(view);
    return two_lines(lines[0].role + QLatin1Char(' ') + lines[0].label,
                     lines[1].role + QLatin1Char(' ') + lines[1].label);
}

// Trims and folds the case so that " Abc" and "abc" give the same exchange key. A missing leg
// leaves its slot empty, so index 0 is still leg A.
std::array<std::optional<LegKey>, 2> leg_keys(const BindingListView& view)
{
    auto key = [](const std::optional<BindingLeg>& leg) -> std::optional<LegKey> {
        if (!leg) {
            return std::nullopt;
        }
        return LegKey{leg->exchange.trimmed().toLower(), leg->symbol.trimmed().toUpper(), market_text(*leg)};
    };
    return {key(view.leg_a), key(view.leg_b)};
}

// The lot set on the binding wins; otherwise the smallest available one is taken, 2 out of 5, 2
// and 10. The list is tested for emptiness first because min_element would return its end, which
// must not be dereferenced.
OptDecimal range_lot(const BindingListView& view)
{
    if (view.range_lot_base) {
        return view.range_lot_base;
    }
    if (view.available_lots.isEmpty()) {
        return std::nullopt;
    }
    return *std::min_element(view.available_lots.begin(), view.available_lots.end());
}

int range_period(const BindingListView& view)
{
    // Zero counts as unset and gives the default of 60. Other values are clamped to 32 bits before
    // the cast, so a huge number cannot wrap around.
    if (view.range_period && *view.range_period != 0) {
        return static_cast<int>(std::clamp<std::int64_t>(*view.range_period, INT32_MIN, INT32_MAX));
    }
    return RANGE_PERIOD_DEFAULT;
}

QString range_lot_cell(const BindingListView& view)
{
    return text::lot(range_lot(view));
}

QString range_period_cell(const BindingListView& view)
{
    return QString::number(range_period(view));
}

QList<std::pair<QString, QString>> range_modes()
{
    return {{CONVERGENCE, t(u"strategies.range_mode.convergence")},
            {DIVERGENCE, t(u"strategies.range_mode.divergence")}};
}

bool is_divergence(QStringView mode)
{
    return mode == DIVERGENCE;
}

// Picks the two range lines for the mode, converts them if needed and puts them in the display
// order of that mode. Without a range there is no corridor.
std::optional<std::pair<Decimal, Decimal>> corridor(const SpreadRangeView* rng, QStringView mode)
{
    if (!rng) {
        return std::nullopt;
    }
    const bool div = is_divergence(mode);
    Decimal first;
    Decimal second;
    // The convergence lines are used only as a pair; if either is missing, both are derived from
    // the general lines, so the two ends never come from different sources.
    if (!div && rng->conv_entry_line && rng->conv_exit_line) {
        first = *rng->conv_entry_line;
        second = *rng->conv_exit_line;
    } else if (!div) {
        first = common::recip_gross(rng->entry_line);
        second = common::recip_gross(rng->exit_line);
    } else {
        first = rng->entry_line;
        second = rng->exit_line;
    }
    // One answer, asked for the entry side, decides for both lines, which keeps them on the same
    // scale.
    if (common::is_reciprocal(direction_of(mode), u"entry")) {
        first = common::recip_gross(first);
        second = common::recip_gross(second);
    }
    // Divergence ends with the smaller value first, convergence with the larger. From 0.01 and
    // 0.03, divergence gives 0.01 then 0.03, and convergence 0.03 then 0.01.
    if (div == (first > second)) {
        std::swap(first, second);
    }
    return std::pair{first, second};
}

OptDecimal delta_value(const SpreadRangeView* rng, QStringView mode)
{
    const auto c = corridor(rng, mode);
    if (!c) {
        return std::nullopt;
    }
    // The absolute value makes the width independent of the order corridor chose: 0.02 for lines
    // at 0.01 and 0.03.
    return (c->first - c->second).abs();
}

// Tells whether a collecting binding still waits for a range that fits its present lot and period.
// Once collection is stopped nothing is pending, so the last range stays visible.
bool range_pending(const BindingListView& view, const SpreadRangeView* rng)
{
    if (!view.collecting) {
        return false;
    }
    if (!rng) {
        return true;
    }
    // A range that names no lot is not judged by it; the same holds for the period below.
    if (rng->lot_base && std::optional<Decimal>(rng->lot_base) != range_lot(view)) {
        return true;
    }
    // range_period fills in the default, so a range calculated for 60 fits a binding with no
    // period set, while one set to 120 is pending.
    return rng->period && *rng->period != range_period(view);
}

QString range_cell(const SpreadRangeView* rng, QStringView mode, const BindingListView* view)
{
    // Passing no view skips the pending test and shows the range as it is.
    if (view && range_pending(*view, rng)) {
        return t(u"strategies.range_calculating");
    }
    const auto c = corridor(rng, mode);
    if (!c) {
        return DASH;
    }
    // The two values are joined by a hyphen, so a negative one gets brackets: 0.0123 and -0.0045
    // read "1.23-(-0.45)". The sign is taken from the rounded text, so a value that rounds to zero
    // has none.
    auto part = [](const Decimal& v) {
        const QString text = pct_text(v);
        return text.startsWith(QLatin1Char('-')) ? QLatin1Char('(') + text + QLatin1Char(')') : text;
    };
    return part(c->first) + QLatin1Char('-') + part(c->second);
}

QString delta_cell(const SpreadRangeView* rng, QStringView mode, const BindingListView* view)
{
    if (view && range_pending(*view, rng)) {
        return t(u"strategies.range_calculating");
    }
    const OptDecimal d = delta_value(rng, mode);
    return d ? pct_text(*d) : DASH;
}

std::optional<std::pair<Decimal, Decimal>> live_pair(const LiveSpreadView* live, QStringView mode)
{
    return common::live_spread_pair(live, is_divergence(mode));
}

OptDecimal live_entry(const LiveSpreadView* live, QStringView mode)
{
    const auto pair = live_pair(live, mode);
    return pair ? OptDecimal(pair->first) : std::nullopt;
}

OptDecimal live_exit(const LiveSpreadView* live, QStringView mode)
{
    const auto pair = live_pair(live, mode);
    return pair ? OptDecimal(pair->second) : std::nullopt;
}

OptDecimal slippage_value(const LiveSpreadView* live, QStringView mode)
{
    const auto pair = live_pair(live, mode);
    if (!pair) {
        return std::nullopt;
    }
    // The pair is entry, then exit. With entry 0.012 and exit 0.010 the result is 0.002 in
    // divergence and -0.002 in convergence.
    return is_divergence(mode) ? pair->first - pair->second : pair->second - pair->first;
}

namespace {

QString pct_or_dash(const OptDecimal& value)
{
    return value ? pct_text(*value) : DASH;
}

}  // namespace

QString live_entry_cell(const LiveSpreadView* live, QStringView mode)
{
    return pct_or_dash(live_entry(live, mode));
}

QString live_exit_cell(const LiveSpreadView* live, QStringView mode)
{
    return pct_or_dash(live_exit(live, mode));
}

QString slippage_cell(const LiveSpreadView* live, QStringView mode)
{
    return pct_or_dash(slippage_value(live, mode));
}

// Compares the legs on their eight-hour rates, and needs both. With 0.0003 on leg A and 0.0001 on
// leg B, convergence gives 0.0002 and divergence -0.0002.
OptDecimal funding_diff(const BindingFundingRow* row, QStringView mode, const BindingListView* view)
{
    OptDecimal a = row ? rate_8h(row->funding.leg_a) : std::nullopt;
    OptDecimal b = row ? rate_8h(row->funding.leg_b) : std::nullopt;
    if (view) {
        // A spot leg pays no funding.
        if (!a && is_spot(view->leg_a)) {
            a = Decimal(0);
        }
        if (!b && is_spot(view->leg_b)) {
            b = Decimal(0);
        }
    }
    if (!a || !b) {
        return std::nullopt;
    }
    // The short leg's rate minus the long leg's: positive is paid to the account.
    return is_divergence(mode) ? *b - *a : *a - *b;
}

// Shows each leg's rate for its own period, not scaled to eight hours: 0.0001 reads "+0.0100%".
// The countdown needs the current time and the period its interval; either is left out when
// absent.
QString funding_cell(const BindingFundingRow* row, std::optional<qint64> now_ms)
{
    if (!row) {
        return two_lines(DASH, DASH);
    }
    auto line = [&](const std::optional<contracts::LegFundingView>& leg) {
        if (!leg) {
            return DASH;
        }
        QString text = signed_pct(leg->rate) + QLatin1Char('%');
        if (now_ms) {
            text += QStringLiteral(" · ") + common::fmt_countdown(leg->next_ts_ms, *now_ms);
        }
        if (leg->interval_h) {
            text += QStringLiteral(" (") + period_hours(*leg->interval_h) + QLatin1Char(')');
        }
        return text;
    };
    return two_lines(line(row->funding.leg_a), line(row->funding.leg_b));
}

// A spot leg without funding shows a dash here, although funding_diff counts it as zero.
QString funding_8h_cell(const BindingFundingRow* row)
{
    if (!row) {
        return two_lines(DASH, DASH);
    }
    return two_lines(signed_pct(rate_8h(row->funding.leg_a)), signed_pct(rate_8h(row->funding.leg_b)));
}

QString funding_diff_cell(const BindingFundingRow* row, QStringView mode, const BindingListView* view)
{
    return signed_pct(funding_diff(row, mode, view));
}

QString funding_at_cell(const BindingFundingRow* row)
{
    if (!row) {
        return two_lines(DASH, DASH);
    }
    auto line = [](const std::optional<contracts::LegFundingView>& leg) {
        return leg ? text::from_ms(leg->next_ts_ms).toString(DATE_FORMAT) : DASH;
    };
    return two_lines(line(row->funding.leg_a), line(row->funding.leg_b));
}

QString funding_tip(const BindingFundingRow* row)
{
    if (!row) {
        return {};
    }
    QStringList parts;
    // Leg A comes before leg B, and a leg without a known period is passed over. If neither has
    // one, the tip is empty.
    for (const auto* leg : {&row->funding.leg_a, &row->funding.leg_b}) {
        if (*leg && (*leg)->interval_h) {
            parts.append(period_hours(*(*leg)->interval_h));
        }
    }
    if (parts.isEmpty()) {
        return {};
    }
    return t(u"strategies.funding_tip", QVariantMap{{QStringLiteral("periods"), parts.join(QStringLiteral(" · "))}});
}

// An absent time and an invalid one both give the dash.
QString fmt_created(const std::optional<QDateTime>& time)
{
    return time && time->isValid() ? user_time(*time) : DASH;
}

std::optional<QDateTime> activity_time(const BindingListView& view)
{
    if (view.last_activity_at) {
        return view.last_activity_at;
    }
    if (view.updated_at) {
        return view.updated_at;
    }
    return view.created_at;
}

QString fmt_activity(const BindingListView& view)
{
    return fmt_created(activity_time(view));
}

namespace {

// True when the dollar sum does not cover everything and amounts per quote currency exist. The
// total cell then shows a text in place of a number that would be incomplete.
bool mixed_totals(const BindingTotalsView* totals)
{
    return totals && !totals->usd.complete && !totals->by_quote.isEmpty();
}

}  // namespace

// The order of the cells below is the column order of list_cols; a cell added or moved here has to
// be moved there and in the column constants as well.
QStringList strategy_row(const BindingListView& view, const BindingTotalsView* totals, const Decimal& unrealized,
                         const SpreadRangeView* spread_range, QStringView range_mode, const LiveSpreadView* live,
                         const BindingFundingRow* funding, std::optional<qint64> now_ms)
{
    // Without totals the realized result counts as zero, so the total equals the unrealized one.
    const Decimal realized = totals ? totals->usd.realized_pnl : Decimal(0);
    QStringList row;
    row.reserve(COL_COUNT);
    row << view.name << display_status(view) << collection_cell(view) << binding_cell(view) << range_lot_cell(view)
        << range_period_cell(view) << range_cell(spread_range, range_mode, &view)
        << delta_cell(spread_range, range_mode, &view) << live_entry_cell(live, range_mode)
        << live_exit_cell(live, range_mode) << slippage_cell(live, range_mode) << funding_cell(funding, now_ms)
        << funding_8h_cell(funding) << funding_diff_cell(funding, range_mode, &view) << funding_at_cell(funding)
        << money_text(realized) << money_text(unrealized)
        << (mixed_totals(totals) ? t(u"common.mixed_quotes") : money_text(realized + unrealized))
        << fmt_created(view.created_at) << fmt_activity(view);
    return row;
}

std::array<QString, 3> row_pnl_colors(const BindingTotalsView* totals, const Decimal& unrealized)
{
    const Decimal realized = totals ? totals->usd.realized_pnl : Decimal(0);
    // Tests the same condition as the text in strategy_row, so the mixed text gets the neutral
    // colour and not that of an incomplete sum.
    const QString total = mixed_totals(totals) ? design::colors().neutral : pnl_color(realized + unrealized);
    return {pnl_color(realized), pnl_color(unrealized), total};
}

QString pct_text(const Decimal& value, int places)
{
    // Multiplies before rounding, so the places count in percent: 0.01234 with two places gives
    // "1.23".
    return fixed(value * Decimal(100), places);
}

QString signed_pct(const OptDecimal& value)
{
    if (!value) {
        return DASH;
    }
    const QString text = pct_text(*value, 4);
    // The sign is read after rounding: zero and a negative too small to show both become
    // "+0.0000".
    return text.startsWith(QLatin1Char('-')) ? text : QLatin1Char('+') + text;
}

QString money_text(const Decimal& value)
{
    return fixed(value, 4);
}

}  // namespace qv::screens::bindings
