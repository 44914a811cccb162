#pragma once

// What the levels panel and its rows compute from a binding's level fills: the execution modes
// and their texts, percent texts, a level's status and fill texts, the limit as a multiple of
// lots, the binding's minimum order and lot step in display units, the advisory check of a
// level's lot and limit, the center-out order and ranks of one side's levels, and the net spread
// range between the nearest entry and exit levels with the summary shown between the sections.
//
// Spreads and ranges are fractions (0.005 is 0.5 %); users read and type percents. Everything
// is exact decimal arithmetic; nothing here touches the network or a widget.

#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <map>
#include <optional>
#include <utility>

namespace qv::screens::levels {

using contracts::LevelFillView;

// The gross spread of a new entry level when the chart gives none; of a new or switched simple
// exit level; and the range from entry of an exit level switched to a range level.
const Decimal& default_entry_gross();
const Decimal& default_exit_gross();
const Decimal& default_exit_range();
// The panel's keys of its two sections.
inline constexpr QStringView SIDE_ENTRY = u"entry";
inline constexpr QStringView SIDE_EXIT = u"exit";

// Findings of level_issue: "min" and "limit" are hard, "lot_step" and "limit_step" warnings.
inline constexpr QStringView ISSUE_MIN = u"min";
inline constexpr QStringView ISSUE_LOT_STEP = u"lot_step";
inline constexpr QStringView ISSUE_LIMIT = u"limit";
inline constexpr QStringView ISSUE_LIMIT_STEP = u"limit_step";

// The short label of each execution mode ("CRS", "HLD", "ONE"), empty for an unknown mode.
QString mode_abbr(QStringView mode);
// (short label, mode) for "crossing", "while_holds" and "once", in that order.
QList<std::pair<QString, QString>> mode_options();
QString mode_item_title(QStringView mode);
// "<b>head</b><br>info" per mode, joined by "<br><br>".
QString mode_info_html();
// (label, value) of "keep" and "disarm".
QList<std::pair<QString, QString>> on_full_options();
// "disarm" when the fill says so; any other value counts as "keep".
QString on_full_of(const LevelFillView& fill);

Decimal pct(const Decimal& fraction);
Decimal fraction(const Decimal& percent);
// The fraction as percent, quantised to 0.01 halves to even, printed plainly ("0.12").
QString pct2(const Decimal& fraction);
// The same with a "+" before a positive value; "0" when it quantises to zero.
QString signed_pct2(const Decimal& fraction);

bool is_divergence(const LevelFillView& fill);
// "net {v}%".
QString net_label(const LevelFillView& fill);
// A range exit level; a sliding flag on an entry level is ignored.
bool is_sliding(const LevelFillView& fill);
// range_from_entry in percent, 0 when absent.
Decimal range_pct(const LevelFillView& fill);
QString status_label(const LevelFillView& fill);
// "filled {a}/{b}" in the fill's own units; empty without a limit.
QString fill_label(const LevelFillView& fill);

Decimal limit_from_mult(const Decimal& lot, const Decimal& multiple);
// limit ÷ lot; 0 without a limit or for a lot that is not positive.
Decimal mult_from_limit(const Decimal& lot, const std::optional<Decimal>& limit);

// The binding's minimum order and pair lot step, both in display units; (0, none) without one.
struct MinStep {
    Decimal minimum;
    std::optional<Decimal> step;
};
MinStep binding_min_step(const contracts::BindingDetail* binding);

struct LevelIssue {
    QString kind;
    QString text;
    friend bool operator==(const LevelIssue&, const LevelIssue&) = default;
};
// The first finding of a level's lot and limit (all in display units), or none. Advisory only.
std::optional<LevelIssue> level_issue(const Decimal& lot, const std::optional<Decimal>& limit, const Decimal& minimum,
                                      const std::optional<Decimal>& step);

// Exit levels and divergence levels are crossed downward, unless both hold.
bool crossed_downward(const LevelFillView& fill);
// The gross spread, negated for a level crossed downward.
Decimal center_out_key(const LevelFillView& fill);
// Ascending by (key, idx): rank 1 is the level the spread reaches first.
QList<LevelFillView> center_out_sorted(const QList<LevelFillView>& fills);
// idx -> rank 1, 2, ... in center-out order; pass the levels of one side and polarity.
std::map<std::int64_t, int> center_out_ranks(const QList<LevelFillView>& fills);

// The mean of the prices present; none when both are absent.
std::optional<Decimal> mean_price(const std::optional<Decimal>& a, const std::optional<Decimal>& b);

// The net spread between the nearest entry and the nearest exit level; none unless both sides
// have a level.
std::optional<Decimal> range_net(const QList<LevelFillView>& fills);
// The rich text between the sections: the net spread range line (when there is one) and the
// total entry limit line with its USD estimate. The ticker is escaped.
QString range_summary(const QList<LevelFillView>& fills, const std::optional<Decimal>& mean = std::nullopt,
                      const Decimal& mult = Decimal(1), const QString& ticker = QStringLiteral("base"));

}  // namespace qv::screens::levels
