/*
 * Turns the wizard's current state into plain values: sizes, button flags, hint texts, rich text
 * and icon names. Nothing is kept between calls, so equal input gives equal output while the texts
 * stay the same, and the caller has to ask again after a change. For the check rows, check_note,
 * mark_glyph and mark_role each map the same state separately, so a new state has to be added to
 * all three.
 */
#include "qv_term_desktop/screens/connections/wizard_rules.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QRegularExpression>

#include <algorithm>

namespace qv::screens::connections {

using i18n::t;

namespace {

constexpr int OUTER = 32;  // the wizard's margins on both sides
constexpr int GAP = 12;
// These minimums win over the available room: a wizard smaller than they need gets cards that
// overflow it rather than shrink further.
constexpr int CARD_MIN_W = 360;
constexpr int CARD_MIN_H = 320;
constexpr int TERMS_MIN_W = 240;
constexpr int TERMS_MIN_H = 240;

}  // namespace

// The terms card takes its width first, but only what leaves the main card its minimum. At width
// 1000 with terms open, room is 968, the terms get 400 and the card 968 - 412 = 556. At 700 the
// terms shrink to 296 and the card gets exactly 360. Below 644 both stay at their minimums.
WizardSizes wizard_sizes(int width, int height, bool terms_open)
{
    WizardSizes out;
    int room = width - OUTER;
    if (terms_open) {
        out.terms_w = std::min(TERMS_W, std::max(TERMS_MIN_W, room - CARD_MIN_W - GAP));
        out.terms_max_h = std::max(TERMS_MIN_H, height - OUTER);
        room -= out.terms_w + GAP;
    }
    out.card_w = std::max(CARD_MIN_W, std::min(CARD_W, room));
    out.card_max_h = std::max(CARD_MIN_H, height - OUTER);
    return out;
}

// The first step only gates moving on; later steps only gate testing and saving, and no longer
// look at name_given.
FootState foot_state(const FootInput& in)
{
    FootState out;
    if (in.step == 0) {
        out.next_visible = true;
        out.next_enabled = in.has_exchange && in.name_given && in.has_route;
        // One hint at a time, in this order: a missing exchange hides a missing route, which hides
        // a missing name.
        if (!in.has_exchange) {
            out.hint = t(u"accounts.wiz.need_exchange");
        } else if (!in.has_route) {
            out.hint = t(u"accounts.wiz.no_route");
        } else if (!in.name_given) {
            out.hint = t(u"accounts.wiz.need_name");
        }
        return out;
    }
    out.next_visible = false;
    // A frozen hint takes precedence over the missing route; either one disables both buttons and
    // supplies the hint.
    std::optional<QString> blocking = in.frozen_hint;
    if (!blocking && in.has_exchange && !in.has_route) {
        blocking = t(u"accounts.wiz.no_route");
    }
    out.test_enabled = in.terms_ticked && !blocking;
    out.save_enabled = in.has_result && in.savable && !blocking;
    if (blocking) {
        out.hint = *blocking;
    } else if (out.save_enabled) {
        out.hint.clear();
    } else {
        // A result that cannot be saved asks for a fix; without a result the hint asks for a test,
        // even when the terms are still unticked.
        out.hint = in.has_result ? t(u"accounts.wiz.need_fix") : t(u"accounts.wiz.need_test");
    }
    return out;
}

QString step_html(const QString& step, const design::Palette& palette)
{
    const QString span = QStringLiteral("<span style=\"color: %1; background-color: %2;\">&nbsp;%3&nbsp;</span>");
    QString out;
    qsizetype at = 0;
    while (at < step.size()) {
        const qsizetype open = step.indexOf(u'"', at);
        const qsizetype close = open < 0 ? -1 : step.indexOf(u'"', open + 1);
        // A quote without a partner is ordinary text, so the rest is kept with its quote and the
        // loop ends.
        if (close < 0) {
            out += step.mid(at).toHtmlEscaped();
            break;
        }
        out += step.mid(at, open - at).toHtmlEscaped();
        // One arg call fills all three places in a single pass, so a "%1" inside the step text is
        // not replaced.
        out += span.arg(palette.text, palette.surface_3, step.mid(open + 1, close - open - 1).toHtmlEscaped());
        at = close + 1;
    }
    // Links are searched in the already escaped text. Stopping at "&" and "<" keeps the "&nbsp;"
    // and "</span>" after a highlighted address out of the link.
    static const QRegularExpression address(QStringLiteral("https?://[^\\s<&]+"));
    QString linked;
    qsizetype from = 0;
    for (auto it = address.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        linked += out.mid(from, m.capturedStart() - from);
        linked += QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%1</a>").arg(m.captured(), palette.info);
        from = m.capturedEnd();
    }
    linked += out.mid(from);
    return linked;
}

QString check_note(CheckKey row, const RowState& state)
{
    if (!state) {
        return {};
    }
    const bool hedge = row == CheckKey::hedge;
    switch (*state) {
    case CheckState::ok:
        return hedge ? t(u"accounts.wiz.hedge_on") : t(u"accounts.wiz.granted");
    case CheckState::fail:
        return hedge ? t(u"accounts.wiz.hedge_off") : t(u"accounts.wiz.denied");
    case CheckState::none:
        return t(u"accounts.check.none");
    case CheckState::market_off:
        // Every row other than spot, hedge included, names the perp market.
        return t(u"accounts.check.market_off",
                 {{QStringLiteral("market"), row == CheckKey::spot ? QStringLiteral("spot") : QStringLiteral("perp")}});
    case CheckState::probe_failed:
        return t(u"accounts.check.probe_failed");
    }
    return {};
}

// A dash means not tested yet; none and market_off share the neutral info mark, as they are
// neither success nor failure.
QString mark_glyph(const RowState& state)
{
    if (!state) {
        return QStringLiteral("dash");
    }
    switch (*state) {
    case CheckState::ok:
        return QStringLiteral("check");
    case CheckState::fail:
        return QStringLiteral("x");
    case CheckState::probe_failed:
        return QStringLiteral("triangle-alert");
    case CheckState::none:
    case CheckState::market_off:
        break;
    }
    return QStringLiteral("info");
}

QString mark_role(const RowState& state)
{
    if (!state) {
        return QStringLiteral("text_faint");
    }
    switch (*state) {
    case CheckState::ok:
        return QStringLiteral("profit");
    case CheckState::fail:
        return QStringLiteral("loss");
    case CheckState::probe_failed:
        return QStringLiteral("warn");
    case CheckState::none:
    case CheckState::market_off:
        break;
    }
    return QStringLiteral("text_faint");
}

}  // namespace qv::screens::connections
