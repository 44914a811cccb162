#pragma once

// Legs whose instrument the exchange delisted, and the bindings to notify about them.

#include "qv_term_contracts/strategy.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>

namespace qv::trading {

// The position states in which a binding still holds something on the exchanges.
inline constexpr std::array<std::string_view, 2> OPEN_STATES = {"open", "no_hedge"};

using LegSlot = std::optional<contracts::BindingLeg>;

// The given legs, in order, that are present and have `delisted_at` set.
QList<contracts::BindingLeg> delisted_legs(const QList<LegSlot>& legs);
// "Delisted: {exchange} {symbol}", the exchange in upper case.
QString leg_line(const contracts::BindingLeg& leg);
// One leg_line per delisted leg, in the given order.
QStringList status_lines(const QList<LegSlot>& legs);
// The bindings, in order, not yet notified, holding a position and with a delisted leg.
QList<contracts::BindingListView> to_notify(const QList<contracts::BindingListView>& bindings,
                                            const QSet<QUuid>& notified);
// The first delisted leg, A before B.
std::optional<contracts::BindingLeg> first_delisted(const contracts::BindingListView& binding);

}  // namespace qv::trading
