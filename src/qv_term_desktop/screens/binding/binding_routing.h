#pragma once

// Where the binding screen draws what: the level lines, the average entry and exit lines and the
// exit chart's dotted entry references, for the active polarity and the show mode. The screen
// computes one plan per change and hands each chart only the parts that differ from the last
// plan, so a frame that changes nothing redraws nothing.

#include "qv_term_desktop/screens/binding/binding_rules.h"
#include "qv_term_desktop/screens/chart/chart_state.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace qv::screens::binding {

// The level lines of one chart and their ranks: by (side, index) when the chart shows both
// sides, by index otherwise.
struct LevelRoute {
    QList<LevelFillView> fills;
    QString reference;
    bool by_side = false;
    std::map<std::pair<QString, std::int64_t>, int> side_ranks;
    std::map<std::int64_t, int> index_ranks;
    friend bool operator==(const LevelRoute& a, const LevelRoute& b);
};

struct ChartRoute {
    LevelRoute levels;
    std::optional<AvgSpreadLine> avg_entry;
    std::optional<AvgSpreadLine> avg_exit;
    friend bool operator==(const ChartRoute&, const ChartRoute&) = default;
};

struct RoutePlan {
    ChartRoute entry;
    ChartRoute exit;
    QList<chart::RefLine> exit_refs;  // the entry chart's reference lines are not the screen's
    friend bool operator==(const RoutePlan&, const RoutePlan&) = default;
};

struct RouteInput {
    QList<LevelFillView> fills;  // the fills as drawn (dragged levels already in place)
    const BindingPositionView* position = nullptr;
    QString active;  // empty before the first detail: nothing is filtered or mirrored
    QString show = QStringLiteral("both");
    bool show_avg_entry = true;
    bool show_avg_exit = true;
    // The colour of an entry level's reference line (its saved style, else the default).
    std::function<QString(std::int64_t idx, const QString& fallback)> level_color;
    QString avg_entry_color;
};

// Every field of the two fills is equal (the wire record itself has no comparison).
bool same_fill(const LevelFillView& a, const LevelFillView& b);

// The fills of the active polarity (all of them when active is empty).
QList<LevelFillView> active_fills(const QList<LevelFillView>& fills, QStringView active);

RoutePlan route_charts(const RouteInput& input);

}  // namespace qv::screens::binding
