/*
 * Turns a binding's legs, level fills and pair blocks into directions, roles, account keys,
 * margins and label texts. The functions keep no state of their own and work from their arguments,
 * plus the palette and the translated texts they look up. Polarity runs through
 * polarity_after_load, which applies the held and spot directions and lets polarity_after_lock
 * have the last word. The result of keyless_sides can be passed to balance_keys, so that a leg
 * without a key gets no balance lookup. avg_spread_lines picks one block, sizes it with plate_vols
 * and words it with avg_label, while round_trip_margin averages unfilled levels and open blocks
 * through weighted.
 */
#include "qv_term_desktop/screens/binding/binding_rules.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/trading/lotmath.h"
#include "qv_term_desktop/screens/levels/levels_rules.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_rules.h"
#include "qv_term_desktop/wire/enums.h"

#include <algorithm>

namespace qv::screens::binding {

using contracts::BindingPairBlock;
using contracts::PairLegView;
using contracts::PositionSide;

namespace {

// Leg A alone decides: long on A is divergence, another side convergence. Leg B is not consulted,
// so a block without leg A, or without its side, has no polarity even if B has one.
std::optional<QString> block_polarity(const BindingPairBlock& block)
{
    if (!block.leg_a || !block.leg_a->side) {
        return std::nullopt;
    }
    return *block.leg_a->side == PositionSide::long_ ? DIVERGENCE.toString() : CONVERGENCE.toString();
}

bool is_open(const BindingPairBlock& block)
{
    return !block.closed_at.has_value();
}

// Half-even rounding sends a tie to the even digit: 0.1225 becomes 0.122 and 0.1235 becomes 0.124.
QString pct3(const Decimal& value)
{
    return QString::fromStdString(value.quantize(-3, wire::Rounding::half_even).to_plain_string());
}

// The sign is read after rounding, so -0.0004 shows as a plus zero and not as a minus zero. The
// digits come from the absolute value, which keeps a second minus out of the text.
QString signed3(const Decimal& value)
{
    const Decimal rounded = value.quantize(-3, wire::Rounding::half_even);
    const QString digits = QString::fromStdString(rounded.abs().to_plain_string());
    return (rounded.sign() < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits;
}

// Volume-weighted mean of (spread, volume) pairs: (0.004, 1) and (0.010, 2) give 0.024 / 3 =
// 0.008. With no positive total volume it sets ok to false and returns a default Decimal instead
// of dividing by zero, so callers must test ok before using the result.
Decimal weighted(const QList<std::pair<Decimal, Decimal>>& parts, bool& ok)
{
    Decimal sum;
    Decimal volume;
    for (const auto& [spread, vol] : parts) {
        sum += spread * vol;
        volume += vol;
    }
    ok = volume.sign() > 0;
    return ok ? sum / volume : Decimal();
}

const PairLegView* leg_of(const BindingPairBlock& block, int i)
{
    const auto& leg = i == 0 ? block.leg_a : block.leg_b;
    return leg ? &*leg : nullptr;
}

// Names the unit of the plate volumes in three steps: the ticker that display_ticker finds for the
// present legs, else the upper-cased base of the first present leg, else the word "base". The
// second step needs every multiplier to be 1, because a bare base name would misstate volumes
// counted in a larger unit.
QString plate_ticker(const BindingPairBlock& block)
{
    QList<trading::TradedLeg> legs;
    bool all_one = true;
    std::optional<QString> first_base;
    bool first = true;
    for (int i = 0; i < 2; ++i) {
        const PairLegView* leg = leg_of(block, i);
        if (!leg) {
            continue;
        }
        legs.append(trading::TradedLeg{leg->asset, leg->quote.value_or(QString()), leg->base_multiplier});
        all_one = all_one && leg->base_multiplier == Decimal(1);
        if (first) {
            first_base = leg->base;
            first = false;
        }
    }
    if (auto ticker = trading::display_ticker(legs)) {
        return *ticker;
    }
    if (all_one && !legs.isEmpty() && first_base && !first_base->isEmpty()) {
        return first_base->toUpper();
    }
    return QStringLiteral("base");
}

using VolumeField = Decimal PairLegView::*;
using PriceField = std::optional<Decimal> PairLegView::*;

// Sizes each present leg as field minus the optional second field, and converts it to a common
// unit. A null minus means nothing is subtracted. Returns none when every leg comes out at zero,
// so a returned value has at least one entry in legs, which avg_label relies on.
std::optional<PlateVolumes> plate_vols(const BindingPairBlock& block, VolumeField field, VolumeField minus,
                                       PriceField price)
{
    Decimal mult(1);
    bool any = false;
    for (int i = 0; i < 2; ++i) {
        if (const PairLegView* leg = leg_of(block, i)) {
            // The common unit is the larger multiplier of the present legs. With A holding 1000 at
            // multiplier 1 and B holding 1 at multiplier 1000, both are shown as 1. The first leg
            // seen sets the value, so the initial 1 does not act as a lower bound.
            mult = any ? std::max(mult, leg->base_multiplier) : leg->base_multiplier;
            any = true;
        }
    }
    // mult is a divisor below, so a zero or negative value is replaced by 1.
    if (!any || mult.sign() <= 0) {
        mult = Decimal(1);
    }
    PlateVolumes out;
    Decimal usd;
    bool usd_known = true;
    bool nonzero = false;
    for (int i = 0; i < 2; ++i) {
        const PairLegView* leg = leg_of(block, i);
        if (!leg) {
            continue;
        }
        Decimal v = leg->*field;
        if (minus) {
            v -= leg->*minus;
        }
        if (v.sign() < 0) {
            v = Decimal();
        }
        out.legs.append(v * leg->base_multiplier / mult);
        nonzero = nonzero || !v.is_zero();
        // A leg with zero volume adds nothing to the dollar sum, so its missing price must not
        // make the whole amount unknown.
        if (v.is_zero()) {
            continue;
        }
        if (!(leg->*price)) {
            usd_known = false;
        } else if (usd_known) {
            // Uses the volume before the unit conversion, since the price belongs to the leg's own
            // unit.
            usd += v * *(leg->*price);
        }
    }
    if (!nonzero) {
        return std::nullopt;
    }
    out.ticker = plate_ticker(block);
    // Both legs carry the same deal, so the sum is halved: legs worth 1000 and 1010 give 1005. One
    // missing price on a leg with volume leaves the amount out altogether.
    if (usd_known) {
        out.usd = usd / Decimal(2);
    }
    return out;
}

QString avg_label(QStringView prefix_key, const Decimal& pct, const std::optional<PlateVolumes>& vols)
{
    QStringList lines{i18n::t(prefix_key) + QStringLiteral(" · ") + pct3(pct) + u'%'};
    if (vols) {
        // Legs are compared after rounding to six decimals, so a difference too small to show does
        // not split the line into A and B. A single leg counts as equal to itself, so the A/B form
        // is reached only with two entries.
        QList<Decimal> rounded;
        for (const Decimal& v : vols->legs) {
            rounded.append(v.quantize(-6, wire::Rounding::half_even));
        }
        const bool same =
            std::all_of(rounded.begin(), rounded.end(), [&](const Decimal& v) { return v == rounded[0]; });
        if (same) {
            lines << vols->ticker + QStringLiteral(": ") + text::grouped(rounded[0]);
        } else {
            lines << vols->ticker + QStringLiteral(": A ") + text::grouped(rounded[0]) + QStringLiteral(" · B ") +
                         text::grouped(rounded.value(1));
        }
        if (vols->usd && vols->usd->sign() > 0) {
            lines << QStringLiteral("USD: ≈ ") + text::grouped(*vols->usd, 2);
        }
    }
    return lines.join(u'\n');
}

bool leg_live(const PairLegView* leg)
{
    return leg && leg->current_volume_base && !leg->current_volume_base->is_zero();
}

// Returns the first open block of the active direction, else the first open block without a
// polarity; a block known to be of the other direction is not a substitute. An empty active takes
// the first open block. The pointer refers into view.blocks and lives no longer than they do.
const BindingPairBlock* chosen_block(const BindingPositionView& view, QStringView active)
{
    const BindingPairBlock* without = nullptr;
    for (const BindingPairBlock& block : view.blocks) {
        if (!is_open(block)) {
            continue;
        }
        if (active.isEmpty()) {
            return &block;
        }
        const auto pol = block_polarity(block);
        if (pol && *pol == active) {
            return &block;
        }
        if (!pol && !without) {
            without = &block;
        }
    }
    return without;
}

}  // namespace

QString polarity_kind(QStringView direction)
{
    return direction == DIVERGENCE ? QStringLiteral("divergence") : QStringLiteral("convergence");
}

QString direction_for(bool flipped)
{
    return flipped ? CONVERGENCE.toString() : DIVERGENCE.toString();
}

// Any text other than the divergence one, an empty text included, reads as flipped.
bool flipped_for(QStringView direction)
{
    return direction != DIVERGENCE;
}

QString active_polarity(const BindingDetail&, bool flipped)
{
    return direction_for(flipped);
}

int polarity_button_index(bool flipped)
{
    return direction_for(flipped) == POLARITY_ORDER[0] ? 0 : 1;
}

QList<std::pair<QString, QString>> polarity_options(const BindingDetail&)
{
    QList<std::pair<QString, QString>> out;
    for (const QString& direction : POLARITY_ORDER) {
        out.append({i18n::t(QStringLiteral("detail.polarity.") + polarity_kind(direction)), direction});
    }
    return out;
}

// The first role of the pair belongs to leg A and the second to leg B. Any role other than "SHORT"
// gets the profit colour.
std::array<text::LegLine, 2> polarity_lines(const BindingDetail& detail, QStringView direction)
{
    const auto roles = quick_trade::polarity(direction.toString());
    const design::Palette& palette = design::colors();
    auto line = [&](const QString& role, const std::optional<contracts::BindingLeg>& leg) {
        return text::LegLine{role, role == u"SHORT" ? palette.loss : palette.profit, leg ? leg->exchange : QString(),
                             quick_trade::leg_label(leg)};
    };
    return {line(roles.first, detail.leg_a), line(roles.second, detail.leg_b)};
}

std::pair<QString, QString> leg_labels(const BindingDetail& detail)
{
    return {quick_trade::leg_label(detail.leg_a), quick_trade::leg_label(detail.leg_b)};
}

std::optional<QString> held_polarity(const BindingPositionView* view)
{
    if (!view) {
        return std::nullopt;
    }
    std::optional<QString> found;
    for (const BindingPairBlock& block : view->blocks) {
        if (!is_open(block)) {
            continue;
        }
        const auto pol = block_polarity(block);
        if (!pol) {
            continue;
        }
        // Blocks that disagree end the search at once, because no single direction describes the
        // position.
        if (found && *found != *pol) {
            return std::nullopt;
        }
        found = pol;
    }
    return found;
}

std::optional<QString> spot_locked_direction(const BindingDetail& detail)
{
    if (!detail.leg_a || !detail.leg_b) {
        return std::nullopt;
    }
    const bool spot_a = detail.leg_a->market == contracts::MarketType::spot;
    const bool spot_b = detail.leg_b->market == contracts::MarketType::spot;
    // Equal flags mean two spot legs or none, and neither case forces a direction.
    if (spot_a == spot_b) {
        return std::nullopt;
    }
    return spot_a ? DIVERGENCE.toString() : CONVERGENCE.toString();
}

QString switch_tip_key(SwitchLock lock)
{
    switch (lock) {
    case SwitchLock::spot:
        return QStringLiteral("detail.polarity_tip_spot");
    case SwitchLock::taken:
        return QStringLiteral("detail.polarity_tip_taken");
    case SwitchLock::free:
        break;
    }
    return QStringLiteral("detail.polarity_tip");
}

// The held direction counts on the first load only, so a reload does not undo a later flip by the
// user. Example: held convergence with spot leg A first sets flipped to true, then the spot rule
// sets it to false; a stream lock could still move it again.
PolarityDecision polarity_after_load(bool flipped, bool first_load, const std::optional<QString>& held,
                                     const std::optional<QString>& spot, const std::optional<QString>& stream_lock)
{
    if (first_load && held) {
        flipped = flipped_for(*held);
    }
    if (spot) {
        flipped = flipped_for(*spot);
    }
    return polarity_after_lock(flipped, spot, stream_lock);
}

// Here spot chooses only the lock state and does not move the flag; polarity_after_load has
// applied its direction before calling.
PolarityDecision polarity_after_lock(bool flipped, const std::optional<QString>& spot,
                                     const std::optional<QString>& stream_lock)
{
    if (stream_lock) {
        return {flipped_for(*stream_lock), SwitchLock::taken};
    }
    return {flipped, spot ? SwitchLock::spot : SwitchLock::free};
}

// A leg is keyless if one of three tests says so: it has no account id, the account list holds no
// such account with a credential, or the read-only state reports no connection. A null list or
// state skips its test, while an empty list makes the leg keyless. Each test runs only if the
// earlier ones passed, which also guarantees the id is set when it is dereferenced.
std::array<std::optional<QString>, 2> keyless_sides(const BindingDetail& detail, const trading::Legs* read_only,
                                                    const QList<contracts::AccountView>* accounts)
{
    std::array<std::optional<QString>, 2> out;
    const std::optional<contracts::BindingLeg>* legs[2] = {&detail.leg_a, &detail.leg_b};
    const std::optional<QUuid> ids[2] = {detail.account_a_id, detail.account_b_id};
    const contracts::LegKey keys[2] = {contracts::LegKey::a, contracts::LegKey::b};
    for (int i = 0; i < 2; ++i) {
        if (!*legs[i]) {
            continue;
        }
        bool keyless = !ids[i];
        if (!keyless && accounts) {
            keyless = std::none_of(accounts->begin(), accounts->end(), [&](const contracts::AccountView& account) {
                return account.has_credential && account.id == *ids[i];
            });
        }
        if (!keyless && read_only) {
            keyless = trading::no_connection(*read_only, keys[i]);
        }
        if (keyless) {
            out[i] = (*legs[i])->exchange;
        }
    }
    return out;
}

// A side gets a key only with an account id, a leg, a non-empty quote and no entry in keyless. A
// null detail gives two empty sides.
std::array<std::optional<trading::BalanceKey>, 2> balance_keys(const BindingDetail* detail,
                                                               const std::array<std::optional<QString>, 2>& keyless)
{
    std::array<std::optional<trading::BalanceKey>, 2> out;
    if (!detail) {
        return out;
    }
    const std::optional<contracts::BindingLeg>* legs[2] = {&detail->leg_a, &detail->leg_b};
    const std::optional<QUuid> ids[2] = {detail->account_a_id, detail->account_b_id};
    for (int i = 0; i < 2; ++i) {
        const auto& leg = *legs[i];
        if (ids[i] && leg && !leg->quote.isEmpty() && !keyless[i]) {
            out[i] = trading::BalanceKey{*ids[i], wire::enum_qtext(leg->market), leg->quote};
        }
    }
    return out;
}

std::optional<RoundTripMargin> round_trip_margin(const QList<LevelFillView>& fills, const BindingPositionView* view,
                                                 QStringView active)
{
    const auto polarity = contracts::LevelPolarity::from_text(active);
    QList<LevelFillView> entries;
    QList<LevelFillView> exits;
    for (const LevelFillView& fill : fills) {
        if (fill.polarity != polarity) {
            continue;
        }
        (fill.side == contracts::FillSide::exit ? exits : entries).append(fill);
    }
    if (exits.isEmpty()) {
        return std::nullopt;
    }
    const bool divergence = active == DIVERGENCE;
    // Divergence gains as the spread rises from entry to exit, so its nearest exit is the lowest
    // one; for convergence it is the highest. Equal spreads go to the lower idx, which keeps the
    // choice independent of the list order.
    const LevelFillView* nearest = &exits.front();
    for (const LevelFillView& fill : exits) {
        const bool closer =
            divergence ? fill.spread_gross < nearest->spread_gross : fill.spread_gross > nearest->spread_gross;
        if (closer || (fill.spread_gross == nearest->spread_gross && fill.idx < nearest->idx)) {
            nearest = &fill;
        }
    }
    // Pair blocks carry no net spread, so the gap between gross and net of the first entry level
    // stands in for their cost. Without entry levels it is zero.
    const Decimal one_way = entries.isEmpty() ? Decimal() : entries.front().spread_gross - entries.front().spread_net;
    QList<std::pair<Decimal, Decimal>> gross_parts;
    QList<std::pair<Decimal, Decimal>> net_parts;
    for (const LevelFillView& fill : entries) {
        // A level with a positive limit weighs in with what is still unfilled: limit 10 and filled
        // 4 leave 6, and overfilling leaves 0, which drops the level. Without such a limit its lot
        // size is the weight.
        Decimal remaining = fill.lot_base;
        if (fill.limit_base && fill.limit_base->sign() > 0) {
            remaining = std::max(Decimal(), *fill.limit_base - fill.filled_base);
        }
        if (remaining.sign() > 0) {
            gross_parts.append({fill.spread_gross, remaining});
            net_parts.append({fill.spread_net, remaining});
        }
    }
    if (view) {
        for (const BindingPairBlock& block : view->blocks) {
            if (!is_open(block) || !block.entry_spread_pct) {
                continue;
            }
            // The weight is the entry volume of leg A if positive, else that of leg B; the legs
            // are not added up, which would count the same pair twice.
            std::optional<Decimal> volume;
            for (int i = 0; i < 2 && !volume; ++i) {
                const PairLegView* leg = leg_of(block, i);
                if (leg && leg->entry_volume_base.sign() > 0) {
                    volume = leg->entry_volume_base;
                }
            }
            if (!volume) {
                continue;
            }
            // Blocks hold percent and levels hold fractions, so 0.45 becomes 0.0045 before the two
            // are averaged together.
            const Decimal g = *block.entry_spread_pct / Decimal(100);
            gross_parts.append({g, *volume});
            net_parts.append({g - one_way, *volume});
        }
    }
    bool gross_ok = false;
    bool net_ok = false;
    const Decimal entry_gross = weighted(gross_parts, gross_ok);
    const Decimal entry_net = weighted(net_parts, net_ok);
    if (!gross_ok || !net_ok) {
        return std::nullopt;
    }
    if (divergence) {
        // Costs are summed apart and subtracted, because with net below gross at entry and above
        // it at exit, a plain net difference would add them to the gain. Entry 0.002 gross and
        // 0.001 net, exit 0.010 gross and 0.011 net: gross 0.008, costs 0.002, so 0.8 and 0.6
        // percent.
        const Decimal gross = nearest->spread_gross - entry_gross;
        const Decimal costs = (entry_gross - entry_net) + (nearest->spread_net - nearest->spread_gross);
        return RoundTripMargin{gross * Decimal(100), (gross - costs) * Decimal(100)};
    }
    // For convergence the direct differences already charge the costs: entry 0.010 gross and 0.009
    // net against exit 0.002 gross and 0.003 net give 0.8 and 0.6 percent.
    return RoundTripMargin{(entry_gross - nearest->spread_gross) * Decimal(100),
                           (entry_net - nearest->spread_net) * Decimal(100)};
}

QString round_trip_label(const std::optional<RoundTripMargin>& margin)
{
    if (!margin) {
        return i18n::t(u"detail.round_trip.none");
    }
    return i18n::t(u"detail.round_trip.value", {{QStringLiteral("net"), signed3(margin->net_pct)},
                                                {QStringLiteral("gross"), signed3(margin->gross_pct)}});
}

// Each line needs its show flag and a spread on the chosen block. A missing view or block gives
// two empty lines.
AvgLines avg_spread_lines(const BindingPositionView* view, QStringView active, bool show_entry, bool show_exit)
{
    AvgLines out;
    if (!view) {
        return out;
    }
    const BindingPairBlock* block = chosen_block(*view, active);
    if (!block) {
        return out;
    }
    if (leg_live(leg_of(*block, 0)) != leg_live(leg_of(*block, 1))) {
        return out;  // one leg is gone: the block is no pair any more
    }
    // The entry plate shows the part still open, entry minus exit volume (5 entered and 2 exited
    // show 3), priced at the entry average. The exit plate below shows the exited volume as it is.
    // The line keeps its unrounded value; only the label is cut to three decimals.
    if (show_entry && block->entry_spread_pct) {
        const auto vols = plate_vols(*block, &PairLegView::entry_volume_base, &PairLegView::exit_volume_base,
                                     &PairLegView::entry_avg_price);
        out.entry = AvgSpreadLine{block->entry_spread_pct->to_double(),
                                  avg_label(u"detail.avg.entry", *block->entry_spread_pct, vols)};
    }
    if (show_exit && block->exit_spread_pct) {
        const auto vols = plate_vols(*block, &PairLegView::exit_volume_base, nullptr, &PairLegView::exit_avg_price);
        out.exit = AvgSpreadLine{block->exit_spread_pct->to_double(),
                                 avg_label(u"detail.avg.exit", *block->exit_spread_pct, vols)};
    }
    return out;
}

// QString::number ignores the locale, so the decimal separator is a dot in every language.
QString ref_level_label(std::optional<int> rank, double value_pct)
{
    QString text = i18n::t(u"common.entry");
    if (rank) {
        text += u' ' + QString::number(*rank);
    }
    return text + QStringLiteral(" · ") + QString::number(value_pct, 'f', 3) + u'%';
}

}  // namespace qv::screens::binding
