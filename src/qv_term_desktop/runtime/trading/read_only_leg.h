#pragma once

// Legs that cannot be traded from the terminal (no connection to the exchange, or the exchange
// refuses API orders for the pair), from a binding's detail or from a binding frame, and the
// texts the binding screen, the quick-trade panel and the levels panel show for them.

#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace qv::trading {

inline constexpr contracts::ReadOnlyReason NO_CONNECTION = contracts::ReadOnlyReason::no_connection;
inline constexpr contracts::ReadOnlyReason API_CLOSED = contracts::ReadOnlyReason::api_closed;

// The read-only legs of a binding by leg ("a" before "b"); a tradable leg is absent.
using Legs = std::map<contracts::LegKey, contracts::ReadOnlyLegView>;

// The texts of the reasons present, always no connection first, joined by ", "; empty for none.
QString reason_text(const QList<contracts::ReadOnlyReason>& reasons);
// "Read-only: {EXCHANGE} {symbol}", then " — " and the reasons when there are any.
QString line(const QString& exchange, const QString& symbol, const QList<contracts::ReadOnlyReason>& reasons);
// A line per read-only leg, "a" then "b", with the symbol of the detail's leg ("" without one).
QStringList window_lines(const Legs& legs, const contracts::BindingDetail* detail);
// The legs of the detail whose read_only list is not empty.
Legs of_detail(const contracts::BindingDetail& detail);
// The views of a binding frame that have reasons, by leg (a later view of a leg wins).
Legs of_frame(const QList<contracts::ReadOnlyLegView>& views);
// Whether that leg is read-only for want of a connection to its exchange.
bool no_connection(const Legs& legs, contracts::LegKey leg);

// "{EXCHANGE} — {reasons}", or the exchange alone without a known reason.
QString leg_part(const contracts::ReadOnlyLegView& view);
// The parts of "a", then "b", joined by "; ".
QString legs_text(const Legs& legs);
// The tip of a one-leg trade button of a read-only leg.
QString leg_tip(const contracts::ReadOnlyLegView& view);
// The tip of the combined trade button of a pair with a read-only leg.
QString both_tip(const Legs& legs);
// The note of the levels panel of a pair with a read-only leg.
QString levels_note(const Legs& legs);

}  // namespace qv::trading
