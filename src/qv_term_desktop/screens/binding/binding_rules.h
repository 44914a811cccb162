#pragma once

// What the binding screen derives from a binding, its level fills and its open pair blocks: the
// polarity (which direction is shown, what forces it), the legs' roles, keys and balance keys,
// the round-trip margin between the entry side and the nearest exit level, and the average entry
// and exit spread lines of the open position with their plate labels.
//
// Directions are the wire texts "a_long_b_short" (divergence) and "a_short_b_long"
// (convergence). The screen holds its polarity as "flipped": true is convergence. Spreads of
// level fills are fractions; the pair blocks carry their spreads in percent already. Exact
// decimal arithmetic throughout; nothing here touches the network or a widget.

#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/runtime/trading/balances.h"
#include "qv_term_desktop/runtime/trading/read_only_leg.h"
#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace qv::screens::binding {

using contracts::BindingDetail;
using contracts::BindingPositionView;
using contracts::LevelFillView;

inline constexpr QStringView DIVERGENCE = u"a_long_b_short";
inline constexpr QStringView CONVERGENCE = u"a_short_b_long";
// The order of the two polarity buttons: button 0 is convergence, button 1 divergence.
inline const std::array<QString, 2> POLARITY_ORDER{QStringLiteral("a_short_b_long"), QStringLiteral("a_long_b_short")};
// A binding screen opens on convergence unless something forces the other direction.
inline constexpr bool DEFAULT_FLIPPED = true;

// --- labels and polarity

// "divergence" for "a_long_b_short", "convergence" otherwise.
QString polarity_kind(QStringView direction);
QString direction_for(bool flipped);
bool flipped_for(QStringView direction);
// The direction shown; the detail does not change it (it is taken for the callers' symmetry).
QString active_polarity(const BindingDetail& detail, bool flipped);
int polarity_button_index(bool flipped);
// (label, direction) for each button, in POLARITY_ORDER.
QList<std::pair<QString, QString>> polarity_options(const BindingDetail& detail);
// Leg A then leg B: role ("LONG"/"SHORT"), its colour, the exchange code ("" without a leg) and
// the leg label.
std::array<text::LegLine, 2> polarity_lines(const BindingDetail& detail, QStringView direction);
// "EXCHANGE:symbol" of leg A and of leg B, "—" for a missing leg.
std::pair<QString, QString> leg_labels(const BindingDetail& detail);
// The single polarity of the open pair blocks; none without a view, without an open block with
// a polarity, or with open blocks of both polarities.
std::optional<QString> held_polarity(const BindingPositionView* view);
// A single spot leg must be the long leg: spot A gives divergence, spot B convergence.
std::optional<QString> spot_locked_direction(const BindingDetail& detail);

// How the polarity switch stands.
enum class SwitchLock {
    free,  // the user may flip
    spot,  // a single spot leg forces the direction
    taken  // the binding stream allows one direction only
};

// The tooltip key of the switch in that state.
QString switch_tip_key(SwitchLock lock);

struct PolarityDecision {
    bool flipped = DEFAULT_FLIPPED;
    SwitchLock lock = SwitchLock::free;
    friend bool operator==(const PolarityDecision&, const PolarityDecision&) = default;
};

// The polarity after a detail load. Each later rule overrides the earlier: the flag held so far
// (DEFAULT_FLIPPED at first); on the first load only, the held polarity of the open blocks; the
// direction forced by a single spot leg; a lock of the binding stream.
PolarityDecision polarity_after_load(bool flipped, bool first_load, const std::optional<QString>& held,
                                     const std::optional<QString>& spot, const std::optional<QString>& stream_lock);
// The polarity when the binding stream's lock changes between loads: a lock moves and locks the
// switch; without one the spot lock (if any) keeps holding it, else the switch is free again.
PolarityDecision polarity_after_lock(bool flipped, const std::optional<QString>& spot,
                                     const std::optional<QString>& stream_lock);

// --- legs, keys and balances

// Per leg, A then B: the exchange code when the leg exists and has no usable key, else none.
std::array<std::optional<QString>, 2> keyless_sides(const BindingDetail& detail, const trading::Legs* read_only,
                                                    const QList<contracts::AccountView>* accounts);
std::array<std::optional<trading::BalanceKey>, 2>
balance_keys(const BindingDetail* detail, const std::array<std::optional<QString>, 2>& keyless = {});

// --- round trip and average lines

struct RoundTripMargin {
    Decimal gross_pct;
    Decimal net_pct;
    friend bool operator==(const RoundTripMargin&, const RoundTripMargin&) = default;
};

// What one round trip of the active direction earns from the volume-weighted entry spread
// (unfilled entry levels and the open position) to the nearest exit level; none without an
// exit level of that direction or without entry volume.
std::optional<RoundTripMargin> round_trip_margin(const QList<LevelFillView>& fills, const BindingPositionView* view,
                                                 QStringView active);
QString round_trip_label(const std::optional<RoundTripMargin>& margin);

struct AvgSpreadLine {
    double value_pct = 0;
    QString label;
    friend bool operator==(const AvgSpreadLine&, const AvgSpreadLine&) = default;
};

struct PlateVolumes {
    QString ticker;
    QList<Decimal> legs;  // per present leg, A first, in the unit of the larger multiplier
    std::optional<Decimal> usd;
    friend bool operator==(const PlateVolumes&, const PlateVolumes&) = default;
};

struct AvgLines {
    std::optional<AvgSpreadLine> entry;
    std::optional<AvgSpreadLine> exit;
};

AvgLines avg_spread_lines(const BindingPositionView* view, QStringView active, bool show_entry, bool show_exit);
// "Entry 2 · 0.450%", without the rank "Entry · 0.450%".
QString ref_level_label(std::optional<int> rank, double value_pct);

}  // namespace qv::screens::binding
