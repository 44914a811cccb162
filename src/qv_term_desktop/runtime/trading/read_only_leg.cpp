/*
 * Collects the read-only legs of a binding and words them for the screens. of_detail and of_frame
 * fill the same kind of map from two sources, and both leave out a leg without reasons, so being
 * in the map means being read-only. The texts are layered: reason_text serves line and leg_part,
 * legs_text joins the parts, and the tips and the note wrap the result.
 */
#include "qv_term_desktop/runtime/trading/read_only_leg.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QVariantMap>

namespace qv::trading {
namespace {

using contracts::LegKey;
using contracts::ReadOnlyLegView;

void add_leg(Legs& legs, LegKey key, const std::optional<contracts::BindingLeg>& leg)
{
    if (!leg || leg->read_only.isEmpty()) {
        return;
    }
    ReadOnlyLegView view;
    view.leg = key;
    // The symbol is not copied into the view; window_lines looks it up in the detail.
    view.exchange = leg->exchange;
    view.reasons = leg->read_only;
    legs[key] = view;
}

QString symbol_of(const contracts::BindingDetail* detail, LegKey key)
{
    if (detail == nullptr) {
        return {};
    }
    const auto& leg = key == LegKey::a ? detail->leg_a : detail->leg_b;
    return leg ? leg->symbol : QString();
}

}  // namespace

QString reason_text(const QList<contracts::ReadOnlyReason>& reasons)
{
    QStringList texts;
    // Asking for each reason in turn, instead of walking the list, fixes the order and shows a
    // repeated reason once. A reason other than these two adds no text, so a list that is not
    // empty can still give an empty result.
    if (reasons.contains(NO_CONNECTION)) {
        texts.append(t(u"leg.read_only.no_connection"));
    }
    if (reasons.contains(API_CLOSED)) {
        texts.append(t(u"leg.read_only.api_closed"));
    }
    return texts.join(QStringLiteral(", "));
}

QString line(const QString& exchange, const QString& symbol, const QList<contracts::ReadOnlyReason>& reasons)
{
    // Trimming removes the space left at the end when the symbol is empty, before the reasons are
    // added.
    QString text =
        t(u"leg.read_only.line", QVariantMap{{"exchange", exchange.toUpper()}, {"symbol", symbol}}).trimmed();
    const QString why = reason_text(reasons);
    if (!why.isEmpty()) {
        text += QStringLiteral(" — ") + why;
    }
    return text;
}

QStringList window_lines(const Legs& legs, const contracts::BindingDetail* detail)
{
    QStringList lines;
    for (const auto& [key, view] : legs) {
        lines.append(line(view.exchange, symbol_of(detail, key), view.reasons));
    }
    return lines;
}

Legs of_detail(const contracts::BindingDetail& detail)
{
    Legs legs;
    add_leg(legs, LegKey::a, detail.leg_a);
    add_leg(legs, LegKey::b, detail.leg_b);
    return legs;
}

Legs of_frame(const QList<ReadOnlyLegView>& views)
{
    Legs legs;
    for (const ReadOnlyLegView& view : views) {
        // A view without reasons is skipped, not applied: it does not remove an earlier view of
        // the same leg.
        if (!view.reasons.isEmpty()) {
            legs[view.leg] = view;
        }
    }
    return legs;
}

bool no_connection(const Legs& legs, LegKey leg)
{
    const auto found = legs.find(leg);
    // A leg missing from the map is tradable, so the answer is false; it is also false for a leg
    // whose only reason is API_CLOSED.
    return found != legs.end() && found->second.reasons.contains(NO_CONNECTION);
}

QString leg_part(const ReadOnlyLegView& view)
{
    const QString exchange = view.exchange.toUpper();
    const QString why = reason_text(view.reasons);
    // Without a known reason the pattern would end in a dash with nothing after it.
    if (why.isEmpty()) {
        return exchange;
    }
    return t(u"leg.read_only.part", QVariantMap{{"exchange", exchange}, {"reason", why}});
}

QString legs_text(const Legs& legs)
{
    QStringList parts;
    for (const auto& entry : legs) {
        parts.append(leg_part(entry.second));
    }
    return parts.join(QStringLiteral("; "));
}

QString leg_tip(const ReadOnlyLegView& view)
{
    return t(u"quick.read_only.leg", QVariantMap{{"leg", leg_part(view)}});
}

QString both_tip(const Legs& legs)
{
    return t(u"quick.read_only.both", QVariantMap{{"legs", legs_text(legs)}});
}

QString levels_note(const Legs& legs)
{
    return t(u"levels.read_only", QVariantMap{{"legs", legs_text(legs)}});
}

}  // namespace qv::trading
