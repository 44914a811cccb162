/*
 * Finds delisted legs and the bindings to announce for them. Both the texts and the choice of
 * bindings rest on delisted_legs; a binding is first laid out as leg A, then leg B, and that order
 * lasts into the results. Nothing is remembered between calls.
 */
#include "qv_term_desktop/runtime/trading/delisting.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QVariantMap>

#include <algorithm>

namespace qv::trading {
namespace {

bool is_open(const QString& state)
{
    // An exact match, case included; a state outside OPEN_STATES, the empty one too, counts as not
    // open.
    return std::any_of(OPEN_STATES.begin(), OPEN_STATES.end(), [&state](std::string_view open) {
        return state == QLatin1String(open.data(), qsizetype(open.size()));
    });
}

QList<LegSlot> legs_of(const contracts::BindingListView& binding)
{
    return {binding.leg_a, binding.leg_b};
}

}  // namespace

QList<contracts::BindingLeg> delisted_legs(const QList<LegSlot>& legs)
{
    QList<contracts::BindingLeg> out;
    for (const LegSlot& leg : legs) {
        if (leg && leg->delisted_at) {
            out.append(*leg);
        }
    }
    return out;
}

QString leg_line(const contracts::BindingLeg& leg)
{
    return t(u"strategies.status.delisted", QVariantMap{{"exchange", leg.exchange.toUpper()}, {"symbol", leg.symbol}});
}

QStringList status_lines(const QList<LegSlot>& legs)
{
    QStringList lines;
    for (const contracts::BindingLeg& leg : delisted_legs(legs)) {
        lines.append(leg_line(leg));
    }
    return lines;
}

QList<contracts::BindingListView> to_notify(const QList<contracts::BindingListView>& bindings,
                                            const QSet<QUuid>& notified)
{
    QList<contracts::BindingListView> out;
    for (const auto& binding : bindings) {
        // The id is not added to `notified` here: until the caller records it, the same binding
        // comes back on the next call. One whose position is no longer open is left out, even if
        // it was never announced.
        if (!notified.contains(binding.id) && is_open(binding.position_state) &&
            !delisted_legs(legs_of(binding)).isEmpty()) {
            out.append(binding);
        }
    }
    return out;
}

std::optional<contracts::BindingLeg> first_delisted(const contracts::BindingListView& binding)
{
    const auto legs = delisted_legs(legs_of(binding));
    if (legs.isEmpty()) {
        return std::nullopt;
    }
    return legs.front();
}

}  // namespace qv::trading
