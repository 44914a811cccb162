/*
 * Turns level fills and lot settings into what a levels view shows: mode texts, percentages,
 * status labels, limit checks, ordering and a range summary. Spreads and ranges arrive as
 * fractions and become percent just for display. Ordering rests on one chain: the crossing
 * direction gives a sort key, the key gives the sorted list, and both ranks and the range between
 * entries and exits are read from that list. The functions keep no state between calls apart from
 * constant values, so they can be called in any order.
 */
#include "qv_term_desktop/screens/levels/levels_rules.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/runtime/trading/lotmath.h"
#include "qv_term_desktop/screens/common/prices.h"

#include <algorithm>

namespace qv::screens::levels {

using i18n::t;

namespace {

using contracts::FillMode;
using contracts::FillOnFull;
using contracts::FillPolarity;
using contracts::FillSide;

struct ModeText {
    FillMode mode;
    QStringView abbr;
    QStringView key;  // levels.mode.<key>.title / .head / .info
};

// Row order is the order of both the mode choices and the info text. The abbreviations are shown
// as they stand, while the keys lead to translated texts.
constexpr ModeText MODES[] = {
    {FillMode::crossing, u"CRS", u"crs"},
    {FillMode::while_holds, u"HLD", u"hld"},
    {FillMode::once, u"ONE", u"one"},
};

// Matches on the parsed enum value, not on the text itself. Text that fits no row gives null,
// which the callers turn into an empty string.
const ModeText* mode_text(QStringView text)
{
    const auto mode = wire::OpenEnum<FillMode>::from_text(text.toString());
    for (const ModeText& m : MODES) {
        if (m.mode == mode) {
            return &m;
        }
    }
    return nullptr;
}

QString mode_key(const ModeText& m, QStringView part)
{
    return QStringLiteral("levels.mode.") + m.key.toString() + QChar(u'.') + part.toString();
}

// Rounds after scaling to percent, with ties going to the even digit: 0.00125 becomes 0.125 and
// then 0.12, while 0.00375 becomes 0.38.
Decimal quantised_pct(const Decimal& fraction)
{
    return pct(fraction).quantize(-2, wire::Rounding::half_even);
}

}  // namespace

// A fraction, so 0.005 means 0.5%. The static is built on the first call and lives on, which keeps
// the returned reference valid.
const Decimal& default_entry_gross()
{
    static const Decimal value = Decimal::from_string("0.005");
    return value;
}

const Decimal& default_exit_gross()
{
    static const Decimal value = Decimal::from_string("0.001");
    return value;
}

const Decimal& default_exit_range()
{
    static const Decimal value = Decimal::from_string("0.01");
    return value;
}

QString mode_abbr(QStringView mode)
{
    const ModeText* m = mode_text(mode);
    return m ? m->abbr.toString() : QString();
}

// Each pair is the shown label followed by the wire text, which mode_text can parse back.
QList<std::pair<QString, QString>> mode_options()
{
    QList<std::pair<QString, QString>> out;
    for (const ModeText& m : MODES) {
        out.append({m.abbr.toString(), wire::enum_qtext(m.mode)});
    }
    return out;
}

QString mode_item_title(QStringView mode)
{
    const ModeText* m = mode_text(mode);
    return m ? t(mode_key(*m, u"title")) : QString();
}

QString mode_info_html()
{
    QStringList blocks;
    for (const ModeText& m : MODES) {
        blocks.append(QStringLiteral("<b>") + t(mode_key(m, u"head")) + QStringLiteral("</b><br>") +
                      t(mode_key(m, u"info")));
    }
    return blocks.join(u"<br><br>");
}

QList<std::pair<QString, QString>> on_full_options()
{
    return {{t(u"levels.on_full.keep"), wire::enum_qtext(FillOnFull::keep)},
            {t(u"levels.on_full.disarm"), wire::enum_qtext(FillOnFull::disarm)}};
}

// Any value other than disarm is reported as keep, so the result always matches one of the
// on_full_options entries.
QString on_full_of(const LevelFillView& fill)
{
    return wire::enum_qtext(fill.on_full == FillOnFull::disarm ? FillOnFull::disarm : FillOnFull::keep);
}

Decimal pct(const Decimal& fraction)
{
    return fraction * Decimal(100);
}

Decimal fraction(const Decimal& percent)
{
    return percent / Decimal(100);
}

QString pct2(const Decimal& fraction)
{
    return text::num(quantised_pct(fraction));
}

QString signed_pct2(const Decimal& fraction)
{
    const Decimal value = quantised_pct(fraction);
    // The sign is judged after rounding: 0.00004 is 0.004%, which rounds to zero and shows as a
    // bare 0 instead of +0 or -0.
    if (value.is_zero()) {
        return QStringLiteral("0");
    }
    const QString text = text::num(value);
    return value.sign() > 0 ? QChar(u'+') + text : text;
}

bool is_divergence(const LevelFillView& fill)
{
    return fill.polarity == FillPolarity::a_long_b_short;
}

QString net_label(const LevelFillView& fill)
{
    return t(u"levels.net", {{"v", pct2(fill.spread_net)}});
}

// The sliding flag counts on exits alone; an entry that carries it is treated as a fixed level.
bool is_sliding(const LevelFillView& fill)
{
    return fill.sliding && fill.side == FillSide::exit;
}

Decimal range_pct(const LevelFillView& fill)
{
    return fill.range_from_entry ? pct(*fill.range_from_entry) : Decimal(0);
}

QString status_label(const LevelFillView& fill)
{
    if (!is_sliding(fill)) {
        return net_label(fill);
    }
    // A sliding exit still waiting for its entry shows the waiting text in place of a net figure,
    // and the clamp note is skipped too.
    if (fill.awaiting_entry) {
        return t(u"levels.awaiting");
    }
    QString text = net_label(fill);
    if (fill.clamped_by_floor) {
        text += QStringLiteral(" · ") + t(u"levels.clamped");
    }
    return text;
}

QString fill_label(const LevelFillView& fill)
{
    if (!fill.limit_base) {
        return {};
    }
    return t(u"levels.filled", {{"a", text::num(fill.filled_base)}, {"b", text::num(*fill.limit_base)}});
}

Decimal limit_from_mult(const Decimal& lot, const Decimal& multiple)
{
    return lot * multiple;
}

// Reverses limit_from_mult: lot 0.5 and limit 2 give 4. A missing limit gives 0, and so does a lot
// of zero or less, which also keeps the division from hitting zero.
Decimal mult_from_limit(const Decimal& lot, const std::optional<Decimal>& limit)
{
    if (!limit || lot.sign() <= 0) {
        return Decimal(0);
    }
    return *limit / lot;
}

// Gives the minimum and step in display units. Without a binding the minimum is 0 and there is no
// step; a missing leg counts with multiplier 1.
MinStep binding_min_step(const contracts::BindingDetail* binding)
{
    if (!binding) {
        return {Decimal(0), std::nullopt};
    }
    const auto mult_of = [](const std::optional<contracts::BindingLeg>& leg) {
        return leg ? leg->base_multiplier : Decimal(1);
    };
    const Decimal ma = mult_of(binding->leg_a);
    const Decimal mb = mult_of(binding->leg_b);
    const Decimal mult = trading::display_mult(ma, mb);
    // The larger minimum wins because one lot has to satisfy both legs.
    const Decimal minimum = std::max(binding->min_order_base_a, binding->min_order_base_b);
    const auto config_step = [](const std::optional<contracts::BindingLeg>& leg) -> std::optional<Decimal> {
        if (!leg || !leg->step_base) {
            return std::nullopt;
        }
        // A leg's step is scaled by its own multiplier first, so that pair_step combines both
        // steps in the same unit.
        return *leg->step_base * leg->base_multiplier;
    };
    return {*trading::to_display(minimum, mult),
            trading::to_display(trading::pair_step(config_step(binding->leg_a), config_step(binding->leg_b)), mult)};
}

// Reports the first problem found, lot before limit. All amounts must share one unit. With lot 1,
// step 1 and limit 2.5 the lot passes, the limit is not below it, and the step check then reports
// the limit.
std::optional<LevelIssue> level_issue(const Decimal& lot, const std::optional<Decimal>& limit, const Decimal& minimum,
                                      const std::optional<Decimal>& step)
{
    if (const auto issue = trading::lot_issue(lot, minimum, step)) {
        const QString kind =
            issue->kind == QLatin1String(trading::LOT_ISSUE_MIN) ? ISSUE_MIN.toString() : ISSUE_LOT_STEP.toString();
        return LevelIssue{kind, issue->text};
    }
    // No limit, zero or a negative value all mean unlimited here, so a multiple of 0 from
    // mult_from_limit passes.
    if (!limit || limit->sign() <= 0) {
        return std::nullopt;
    }
    if (*limit < lot) {
        return LevelIssue{ISSUE_LIMIT.toString(), t(u"levels.val.limit_lt_lot")};
    }
    if (step && !trading::step_ok(*limit, step)) {
        return LevelIssue{ISSUE_LIMIT_STEP.toString(),
                          t(u"levels.val.limit_step", {{"step", text::num(*step)},
                                                       {"rounded", text::num(trading::round_to_step(*limit, step))}})};
    }
    return std::nullopt;
}

// True for entries of a_long_b_short and for exits of any other polarity; the two remaining
// combinations give false.
bool crossed_downward(const LevelFillView& fill)
{
    return (fill.side == FillSide::exit) != is_divergence(fill);
}

// Makes ascending order run outward from the center. Entries of a_long_b_short at -0.004 and
// -0.006 get keys 0.004 and 0.006, so -0.004 comes first.
Decimal center_out_key(const LevelFillView& fill)
{
    return crossed_downward(fill) ? -fill.spread_gross : fill.spread_gross;
}

QList<LevelFillView> center_out_sorted(const QList<LevelFillView>& fills)
{
    QList<LevelFillView> out = fills;
    std::stable_sort(out.begin(), out.end(), [](const LevelFillView& a, const LevelFillView& b) {
        const Decimal ka = center_out_key(a);
        const Decimal kb = center_out_key(b);
        if (ka != kb) {
            return ka < kb;
        }
        // Equal spreads fall back to the index, so rows do not swap places when the input order
        // changes between calls.
        return a.idx < b.idx;
    });
    return out;
}

// Ranks start at 1 and run through the whole list passed in, so pass one side at a time for ranks
// per side. The map is keyed by index alone; a repeated index would keep its last rank.
std::map<std::int64_t, int> center_out_ranks(const QList<LevelFillView>& fills)
{
    std::map<std::int64_t, int> ranks;
    int rank = 0;
    for (const LevelFillView& fill : center_out_sorted(fills)) {
        ranks[fill.idx] = ++rank;
    }
    return ranks;
}

std::optional<Decimal> mean_price(const std::optional<Decimal>& a, const std::optional<Decimal>& b)
{
    return common::mean_price(a, b);
}

// Measures between the innermost entry and the innermost exit, and gives none unless both sides
// have a level. The entry's polarity picks the formula.
std::optional<Decimal> range_net(const QList<LevelFillView>& fills)
{
    QList<LevelFillView> entries;
    QList<LevelFillView> exits;
    for (const LevelFillView& fill : fills) {
        (fill.side == FillSide::exit ? exits : entries).append(fill);
    }
    if (entries.isEmpty() || exits.isEmpty()) {
        return std::nullopt;
    }
    const LevelFillView entry = center_out_sorted(entries).first();
    const LevelFillView exit = center_out_sorted(exits).first();
    if (is_divergence(entry)) {
        // The entry's gross-to-net gap is taken off twice, once for each side of the trade. Entry
        // gross -0.005 and net -0.006 with exit gross 0.002 give 0.007 - 0.002 = 0.005.
        return exit.spread_gross - entry.spread_gross - Decimal(2) * (entry.spread_gross - entry.spread_net);
    }
    // Both nets already include their costs, so entry 0.004 and exit 0.001 give 0.003.
    return entry.spread_net - exit.spread_net;
}

QString range_summary(const QList<LevelFillView>& fills, const std::optional<Decimal>& mean, const Decimal& mult,
                      const QString& ticker)
{
    Decimal total;
    for (const LevelFillView& fill : fills) {
        // Entries without a limit add nothing, so the total covers just the limited ones.
        if (fill.side != FillSide::exit && fill.limit_base) {
            total += *fill.limit_base;
        }
    }
    total = *trading::to_display(total, mult);
    // The result is rich text, so the ticker is escaped to keep its characters from being read as
    // markup.
    QString value = text::grouped(total) + QChar(u' ') + ticker.toHtmlEscaped();
    if (mean && total.sign() > 0) {
        value += QStringLiteral(" ≈ ") + text::grouped(total * *mean, 2) + QStringLiteral(" USD");
    }
    QStringList lines;
    if (const auto range = range_net(fills)) {
        QString shown = QStringLiteral("<b>") + signed_pct2(*range) + QStringLiteral("%</b>");
        if (range->sign() < 0) {
            shown = QStringLiteral("<span style=\"color:") + design::colors().loss + QStringLiteral("\">") + shown +
                    QStringLiteral("</span>");
        }
        lines.append(t(u"levels.range_spread") + QStringLiteral(": ") + shown);
    }
    lines.append(t(u"levels.total_limit") + QStringLiteral(": <b>") + value + QStringLiteral("</b>"));
    return lines.join(u"<br>");
}

}  // namespace qv::screens::levels
