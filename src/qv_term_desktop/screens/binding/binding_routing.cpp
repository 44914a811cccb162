/*
 * Turns the drawn fills, the position and the show mode into one plan of what each chart draws.
 * route_charts keeps the fills of the active polarity, splits them into entries and exits, and
 * puts both on the entry chart in combined mode or one side on each chart otherwise; only then
 * does the exit chart also get references to the entries. Nothing here keeps state or touches a
 * widget, so equal inputs give equal plans. The comparisons let the caller push just the parts
 * that changed.
 */
#include "qv_term_desktop/screens/binding/binding_routing.h"

#include "qv_term_desktop/screens/common/polarity.h"
#include "qv_term_desktop/screens/levels/levels_rules.h"

#include <algorithm>

namespace qv::screens::binding {

namespace {

std::pair<QList<LevelFillView>, QList<LevelFillView>> split_sides(const QList<LevelFillView>& fills)
{
    std::pair<QList<LevelFillView>, QList<LevelFillView>> out;
    // Whatever is not an exit counts as an entry, and each side keeps the order of the input.
    for (const LevelFillView& fill : fills) {
        (fill.side == contracts::FillSide::exit ? out.second : out.first).append(fill);
    }
    return out;
}

QList<chart::RefLine> entry_refs(const QList<LevelFillView>& entries, const RouteInput& input)
{
    QList<chart::RefLine> refs;
    const auto ranks = levels::center_out_ranks(entries);
    const auto active = contracts::LevelPolarity::from_text(input.active);
    for (const LevelFillView& fill : entries) {
        const double value = chart::level_y(fill.spread_gross, false);
        const QString fallback = common::level_color(fill.polarity, active);
        const auto rank = ranks.find(fill.idx);
        chart::RefLine ref;
        // Built from the index and not the position in the list, so index 3 stays "entry-3" when
        // other levels come or go.
        ref.key = QStringLiteral("entry-") + QString::number(fill.idx);
        ref.value_pct = value;
        // The callback is optional, and calling an empty std::function would throw.
        ref.color = input.level_color ? input.level_color(fill.idx, fallback) : fallback;
        ref.label = ref_level_label(rank == ranks.end() ? std::nullopt : std::optional<int>(rank->second), value);
        ref.role = QStringLiteral("level_entry");
        refs.append(ref);
    }
    // The exit average is switched off here: these lines repeat only the entry side on the exit
    // chart.
    const AvgLines avg = avg_spread_lines(input.position, input.active, input.show_avg_entry, false);
    if (avg.entry) {
        chart::RefLine ref;
        ref.key = QStringLiteral("avg-entry");
        ref.value_pct = avg.entry->value_pct;
        ref.color = input.avg_entry_color;
        ref.label = avg.entry->label;
        ref.role = QStringLiteral("avg_entry");
        refs.append(ref);
    }
    return refs;
}

}  // namespace

// A field added to LevelFillView must be added here too, or a change in that field alone compares
// equal and never reaches the chart.
bool same_fill(const LevelFillView& a, const LevelFillView& b)
{
    return a.idx == b.idx && a.lot_base == b.lot_base && a.filled_base == b.filled_base &&
           a.limit_base == b.limit_base && a.armed == b.armed && a.spread_gross == b.spread_gross &&
           a.spread_net == b.spread_net && a.side == b.side && a.polarity == b.polarity && a.mode == b.mode &&
           a.on_full == b.on_full && a.requote_timeout_sec == b.requote_timeout_sec && a.sliding == b.sliding &&
           a.range_from_entry == b.range_from_entry && a.awaiting_entry == b.awaiting_entry &&
           a.clamped_by_floor == b.clamped_by_floor;
}

bool operator==(const LevelRoute& a, const LevelRoute& b)
{
    // std::equal with both ends also compares the lengths, so 2 fills against 3 are unequal and
    // nothing is read past the end. Order counts as well.
    return a.reference == b.reference && a.by_side == b.by_side && a.side_ranks == b.side_ranks &&
           a.index_ranks == b.index_ranks &&
           std::equal(a.fills.begin(), a.fills.end(), b.fills.begin(), b.fills.end(), same_fill);
}

QList<LevelFillView> active_fills(const QList<LevelFillView>& fills, QStringView active)
{
    if (active.isEmpty()) {
        return fills;
    }
    const auto polarity = contracts::LevelPolarity::from_text(active);
    QList<LevelFillView> out;
    for (const LevelFillView& fill : fills) {
        if (fill.polarity == polarity) {
            out.append(fill);
        }
    }
    return out;
}

RoutePlan route_charts(const RouteInput& input)
{
    RoutePlan plan;
    const bool combined = input.show == u"combined";
    const auto [entries, exits] = split_sides(active_fills(input.fills, input.active));
    plan.entry.levels.reference = input.active;
    plan.exit.levels.reference = input.active;
    // Ranks are keyed by side here because both sides may use the same index: entry 0 and exit 0
    // would share one slot in index_ranks, but {"entry", 0} and {"exit", 0} stay apart. The exit
    // chart's fills remain empty.
    if (combined) {
        plan.entry.levels.fills = entries + exits;
        plan.entry.levels.by_side = true;
        for (const auto& [idx, rank] : levels::center_out_ranks(entries)) {
            plan.entry.levels.side_ranks[{QStringLiteral("entry"), idx}] = rank;
        }
        for (const auto& [idx, rank] : levels::center_out_ranks(exits)) {
            plan.entry.levels.side_ranks[{QStringLiteral("exit"), idx}] = rank;
        }
    } else {
        plan.entry.levels.fills = entries;
        plan.entry.levels.index_ranks = levels::center_out_ranks(entries);
        plan.exit.levels.fills = exits;
        plan.exit.levels.index_ranks = levels::center_out_ranks(exits);
    }
    const AvgLines avg = avg_spread_lines(input.position, input.active, input.show_avg_entry, input.show_avg_exit);
    // The average exit follows the exit levels: it goes to the entry chart in combined mode and to
    // the exit chart otherwise.
    plan.entry.avg_entry = avg.entry;
    (combined ? plan.entry : plan.exit).avg_exit = avg.exit;
    // Left empty in combined mode, so a switch to that mode differs from a plan that had
    // references, and the caller pushes the empty list.
    if (!combined) {
        plan.exit_refs = entry_refs(entries, input);
    }
    return plan;
}

}  // namespace qv::screens::binding
