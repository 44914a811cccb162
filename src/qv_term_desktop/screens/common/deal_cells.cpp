/*
 * Turns orders, positions, pair blocks and leg statistics into rows of ready text for the deal
 * tables. Decimal places are first measured over a set of records, separately for prices, volumes,
 * money and fees, and then handed to the row builders so that figures measured together are
 * written alike. Pair and statistics rows are built leg by leg and then merged into one row whose
 * cells may hold several lines. Cells are identified by position alone, so the order in a row
 * builder must agree with the table's columns and with index lists such as PAIR_BLOCK_COLS and
 * STATS_BLOCK_COLS.
 */
#include "qv_term_desktop/screens/common/deal_cells.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/wire/enums.h"

#include <QVariantMap>

#include <algorithm>
#include <functional>

namespace qv::screens::common {

using contracts::FeeSlice;
using contracts::LegName;
using contracts::MarketType;
using contracts::PositionSide;
using i18n::t;
using wire::Decimal;
using wire::Rounding;
using OptDec = std::optional<Decimal>;

namespace {

const QString DASH = QStringLiteral("—");
const QString FEE_SEP = QStringLiteral(" / ");
QString market_text(MarketType market)
{
    return QString::fromUtf8(wire::enum_text(market));
}

QString side_text(const std::optional<PositionSide>& side)
{
    // A missing side becomes a dash; otherwise the wire name is shown in capitals, untranslated.
    return side ? QString::fromUtf8(wire::enum_text(*side)).toUpper() : DASH;
}

QString leg_text(LegName leg)
{
    return leg == LegName::A ? t(u"detail.pair.leg_a") : t(u"detail.pair.leg_b");
}

QString signed_pct4(const OptDec& value, const QString& none)
{
    if (!value) {
        return none;
    }
    const QString text = fixed_text(value, 4);
    // The sign is read from the formatted text, not from the value, so a zero written without a
    // minus gets a plus. The caller chooses what a missing value looks like through none.
    return (text.startsWith(QLatin1Char('-')) ? text : QLatin1Char('+') + text) + QLatin1Char('%');
}

// Returns the amounts and the currencies as two cells joined in the same order, so the second
// amount belongs to the second currency. Without slices the amount is blank and the currency is a
// dash.
std::pair<QString, QString> fee_cells(const QList<FeeSlice>& slices, int places)
{
    if (slices.isEmpty()) {
        return {QString(), DASH};
    }
    QStringList amounts;
    QStringList currencies;
    for (const FeeSlice& s : slices) {
        amounts.append(fixed_text(s.amount, places));
        currencies.append(s.currency);
    }
    return {amounts.join(FEE_SEP), currencies.join(FEE_SEP)};
}

// Returns the liquidation price and its distance from the last price in percent. Spot gets two
// dashes because it has no liquidation; a missing, zero or negative price leaves both cells blank.
std::pair<QString, QString> liq_cells(const OptDec& last, const OptDec& liq, int places, bool spot)
{
    if (spot) {
        return {DASH, DASH};
    }
    if (!liq || liq->sign() <= 0) {
        return {};
    }
    const QString price = fixed_text(liq, places);
    // The formatted price is parsed again to catch a value that is above zero but reads as zero at
    // the shown places, such as 0.000001 at two places. That counts as no liquidation price.
    const std::optional<Decimal> shown = Decimal::parse(price);
    if (!shown || shown->is_zero()) {
        return {};
    }
    // This test also protects the division below; without a usable last price the liquidation
    // price stands alone.
    if (!last || last->sign() <= 0) {
        return {price, QString()};
    }
    // The distance uses the unrounded prices and ignores direction: last 200 and liquidation 150
    // give 50 / 200 * 100 = 25 percent, and so does a liquidation at 250.
    const Decimal dist = (*last - *liq).abs() / *last * Decimal(100);
    return {price, fixed_text(dist, 2) + QLatin1Char('%')};
}

QString text_or_dash(const std::optional<QString>& text)
{
    // An empty string counts as missing, so both show a dash.
    return text && !text->isEmpty() ? *text : DASH;
}

void add_slices(QList<OptDec>& into, const QList<FeeSlice>& slices)
{
    // Currencies are dropped here: fee amounts in different currencies are measured together and
    // share one number of places.
    for (const FeeSlice& s : slices) {
        into.append(s.amount);
    }
}

// The figures under the live headers of a position or a leg.
struct LiveFigures {
    // These are references, not copies. The struct is built in the argument list of live_cells and
    // must not be kept beyond that call.
    const OptDec& price;
    const OptDec& volume;
    const OptDec& volume_usd;
    const OptDec& margin;
    const OptDec& liquidation;
    const OptDec& unrealized;
    const OptDec& realized;
};

QStringList live_cells(const LiveFigures& f, const Places& p, bool spot)
{
    const auto [liq, dist] = liq_cells(f.price, f.liquidation, p.price, spot);
    // These eight cells go unchanged into both position and pair rows, so moving or adding one
    // shifts the later columns of both tables.
    return {fixed_text(f.price, p.price),
            fixed_text(f.volume, p.volume),
            fixed_text(f.volume_usd, p.money),
            fixed_text(f.margin, p.money),
            liq,
            dist,
            fixed_text(f.unrealized, p.money),
            fixed_text(f.realized, p.money)};
}

// The funding and fee cells of a position or a leg (PositionView, PairLegView); spot pays no
// funding.
template <class Held>
QStringList funding_fee_cells(const Held& x, const Places& p, bool spot)
{
    // Works on any type with these member names, which lets positions and pair legs share one cell
    // order. For spot, the two funding amounts become dashes, while the funding currency, the fees
    // and the commission are still taken from the record.
    const auto [fee_amounts, fee_currencies] = fee_cells(x.fee_breakdown, p.fee);
    return {spot ? DASH : fixed_text(x.funding, p.money),
            text_or_dash(x.funding_currency),
            spot ? DASH : fixed_text(x.funding_usd, p.money),
            fee_amounts,
            fee_currencies,
            fixed_text(x.fees_usd, p.money),
            fixed_text(x.qv_commission, p.money)};
}

// One cell a column from the cells of each leg: a column the legs share shows the first leg's,
// any other stacks the legs' cells in lines.
QStringList stacked_cells(const QList<QStringList>& legs, const std::function<bool(int)>& shared)
{
    QStringList out;
    // At least one leg is required, and the first one sets the column count, so the others must
    // have no fewer cells.
    const int n = int(legs.front().size());
    out.reserve(n);
    for (int col = 0; col < n; ++col) {
        if (shared(col) || legs.size() == 1) {
            out.append(legs.front()[col]);
            continue;
        }
        QStringList lines;
        for (const QStringList& leg : legs) {
            lines.append(leg[col]);
        }
        // An empty cell still takes its line: a blank first leg and "5" for the second give a
        // blank line above the 5, which keeps a leg on the same line across the stacked columns.
        out.append(lines.join(QLatin1Char('\n')));
    }
    return out;
}

}  // namespace

// ---- orders ----

Places order_places(const QList<OrderView>& orders)
{
    // The lists pool the values that order_row writes with the same places. A money figure added
    // to the row belongs in the money list too, or its decimals are not taken into account.
    QList<OptDec> price, volume, money, fee;
    for (const OrderView& o : orders) {
        price.append(o.avg_fill_price);
        volume << o.qty << o.filled_qty;
        money << o.fee_usd << o.filled_usd << o.qv_commission;
        add_slices(fee, o.fee_breakdown);
    }
    return {places_of(price, 2), places_of(volume, 0), places_of(money, 2), places_of(fee, 2)};
}

QStringList order_row(const OrderView& order, const std::optional<Places>& places)
{
    // An order formatted on its own is measured alone; order_rows passes places measured over the
    // whole list.
    const Places p = places ? *places : order_places({order});
    // A side other than buy or sell is shown as it came, and the purpose below is treated the same
    // way.
    QString side = order.side;
    if (side == u"buy") {
        side = t(u"detail.order.side.buy");
    } else if (side == u"sell") {
        side = t(u"detail.order.side.sell");
    }
    QString purpose = order.purpose;
    if (purpose == u"entry") {
        purpose = t(u"common.entry");
    } else if (purpose == u"exit") {
        purpose = t(u"common.exit");
    }
    // The suffix is added after translation, so it also follows a purpose that has no translation.
    if (order.external) {
        purpose += QStringLiteral(" · ") + t(u"detail.external_suffix");
    }
    // Only listed statuses are turned into a text key. An unlisted one is shown as received
    // instead of being looked up under a key that may not exist. A new status needs both its text
    // and an entry here.
    static const QStringList known = {QStringLiteral("pending"),          QStringLiteral("open"),
                                      QStringLiteral("partially_filled"), QStringLiteral("filled"),
                                      QStringLiteral("canceled"),         QStringLiteral("rejected"),
                                      QStringLiteral("expired")};
    const QString status =
        known.contains(order.status) ? t(QStringLiteral("detail.order.status.") + order.status) : order.status;
    const auto [fee_amounts, fee_currencies] = fee_cells(order.fee_breakdown, p.fee);
    // The client order id is preferred; if it is missing or empty, the record's own UUID stands
    // in, so the first cell still identifies the order.
    const QString id = order.client_order_id && !order.client_order_id->isEmpty()
                           ? *order.client_order_id
                           : order.id.toString(QUuid::WithoutBraces);
    // The views address these cells by index for id copying and exchange marks, so a cell inserted
    // here moves the meaning of the ORDER constants.
    return {id,
            text_or_dash(order.exchange_order_id),
            exchange_label(order.exchange),
            asset_label(order.symbol),
            market_flavor_label(market_text(order.market), order.settle),
            side,
            purpose,
            status,
            fixed_text(order.avg_fill_price, p.price),
            fixed_text(order.qty, p.volume),
            fixed_text(order.filled_qty, p.volume),
            fee_amounts,
            fee_currencies,
            fixed_text(order.fee_usd, p.money),
            fixed_text(order.filled_usd, p.money),
            fixed_text(order.qv_commission, p.money),
            date_text(order.created_at),
            order.error.value_or(QString())};
}

QList<QStringList> order_rows(const QList<OrderView>& orders)
{
    // Measured once for the whole list, so the rows agree in their decimals.
    const Places p = order_places(orders);
    QList<QStringList> out;
    out.reserve(orders.size());
    for (const OrderView& o : orders) {
        out.append(order_row(o, p));
    }
    return out;
}

// ---- positions ----

Places position_places(const QList<PositionView>& positions)
{
    // Funding in its own currency is pooled with the USD amounts because both are written with the
    // money places. pair_total_usd counts here as well, though position_row has no cell for it.
    QList<OptDec> price, volume, money, fee;
    for (const PositionView& x : positions) {
        price << x.mark_price << x.liquidation_price << x.entry_avg_price << x.exit_avg_price;
        volume << x.size_base << x.entry_volume_base << x.exit_volume_base;
        money << x.unrealized_usd << x.realized_usd << x.funding << x.funding_usd << x.fees_usd << x.qv_commission
              << x.current_volume_usd << x.margin_usd << x.pair_total_usd << x.entry_volume_usd << x.exit_volume_usd;
        add_slices(fee, x.fee_breakdown);
    }
    return {places_of(price, 2), places_of(volume, 0), places_of(money, 4), places_of(fee, 4)};
}

QStringList position_row(const PositionView& x, const Places& p, const std::optional<QDateTime>& now)
{
    const bool spot = x.market == MarketType::spot;
    // The row is joined from five groups: 5 identity cells, 8 live figures, 6 entry and exit
    // figures, 7 funding and fee cells and 2 dates, 28 in all. Changing the size of one group
    // moves the groups after it.
    return QStringList{exchange_label(x.exchange), asset_label(x.symbol),
                       market_flavor_label(market_text(x.market), x.settle),
                       position_status_text(position_status(x, now)), side_text(x.side)} +
           live_cells({x.mark_price, x.size_base, x.current_volume_usd, x.margin_usd, x.liquidation_price,
                       x.unrealized_usd, x.realized_usd},
                      p, spot) +
           QStringList{fixed_text(x.entry_avg_price, p.price),   fixed_text(x.entry_volume_base, p.volume),
                       fixed_text(x.entry_volume_usd, p.money),  fixed_text(x.exit_avg_price, p.price),
                       fixed_text(x.exit_volume_base, p.volume), fixed_text(x.exit_volume_usd, p.money)} +
           funding_fee_cells(x, p, spot) + QStringList{date_text(x.opened_at), date_text(x.closed_at)};
}

QList<std::pair<QStringList, QString>> position_rows(const QList<PositionView>& positions,
                                                     const std::optional<QDateTime>& now)
{
    const Places p = position_places(positions);
    // One moment serves the whole list, so the status text in a row and the status value returned
    // beside it are judged at the same time and cannot disagree.
    const QDateTime at = moment(now);
    QList<std::pair<QStringList, QString>> out;
    out.reserve(positions.size());
    for (const PositionView& x : positions) {
        out.append({position_row(x, p, at), position_status(x, at)});
    }
    return out;
}

// ---- pair blocks ----

namespace {

// Finds the largest base multiplier among the legs present, which becomes the common unit of the
// block: legs of 1 and 1000 give 1000. A block without legs gives 1.
Decimal block_max_mult(const BindingPairBlock& block)
{
    std::optional<Decimal> m;
    for (const auto* leg : {&block.leg_a, &block.leg_b}) {
        if (*leg && (!m || (*leg)->base_multiplier > *m)) {
            m = (*leg)->base_multiplier;
        }
    }
    return m ? *m : Decimal(1);
}

// The leg brought to the unit of the larger contract: prices up, volumes down.
PairLegView display_leg(const PairLegView& leg, const Decimal& max_mult)
{
    // The scaling is done on a copy; the leg inside the block keeps its own unit.
    PairLegView out = leg;
    const Decimal m = leg.base_multiplier;
    // A leg already in the common unit needs no change, and a multiplier of zero or less cannot be
    // used as a divisor, so such a leg is shown as it is.
    if (m == max_mult || m.sign() <= 0 || max_mult.sign() <= 0) {
        return out;
    }
    // With multipliers 1 and 1000, a price of 0.02 becomes 20 and a volume of 5000 becomes 5.
    // Price times volume stays 100, which is why the money fields need no scaling.
    const Decimal up = max_mult / m;
    for (OptDec* price : {&out.entry_avg_price, &out.exit_avg_price, &out.last_price, &out.liquidation_price}) {
        if (*price) {
            **price = **price * up;
        }
    }
    // Multiplying before dividing avoids rounding a ratio such as 1/3 first: 9 * 1 / 3 is exactly
    // 3.
    out.entry_volume_base = leg.entry_volume_base * m / max_mult;
    out.exit_volume_base = leg.exit_volume_base * m / max_mult;
    if (out.current_volume_base) {
        *out.current_volume_base = *out.current_volume_base * m / max_mult;
    }
    return out;
}

// The block's legs that are there, leg A first, as the table shows them.
QList<PairLegView> display_legs(const BindingPairBlock& block)
{
    // The common unit has to be known from both legs before either is converted.
    const Decimal max_mult = block_max_mult(block);
    QList<PairLegView> legs;
    for (const auto* leg : {&block.leg_a, &block.leg_b}) {
        if (*leg) {
            legs.append(display_leg(**leg, max_mult));
        }
    }
    return legs;
}

Places leg_places(const QList<PairLegView>& legs)
{
    // Expects legs that have been through display_leg, since scaling changes how many decimals a
    // price or volume needs. Both legs are pooled, so the stacked lines of a cell have matching
    // decimals.
    QList<OptDec> price, volume, money, fee;
    for (const PairLegView& l : legs) {
        price << l.last_price << l.liquidation_price << l.entry_avg_price << l.exit_avg_price;
        volume << l.current_volume_base << l.entry_volume_base << l.exit_volume_base;
        money << l.unrealized_pnl << l.realized_pnl << l.funding << l.unrealized_usd << l.realized_usd << l.total_usd
              << l.funding_usd << l.fees_usd << l.qv_commission << l.margin_usd << l.entry_volume_usd
              << l.exit_volume_usd << l.current_volume_usd;
        add_slices(fee, l.fee_breakdown);
    }
    return {places_of(price, 2), places_of(volume, 0), places_of(money, 4), places_of(fee, 4)};
}

// Mixes the leg's own figures with figures of the whole block, such as the totals, spreads, return
// and dates. The block's figures are repeated for both legs, and stacked_cells then keeps a single
// copy in the columns listed in PAIR_BLOCK_COLS.
QStringList pair_leg_cells(const PairLegView& l, const BindingPairBlock& block, const QString& status, const Places& p)
{
    const bool spot = l.market == MarketType::spot;
    // The dash stays when the block has neither of the two directions below.
    QString arb = DASH;
    if (block.arb_direction == contracts::ArbDirection::convergence) {
        arb = t(u"detail.arb.convergence");
    } else if (block.arb_direction == contracts::ArbDirection::divergence) {
        arb = t(u"detail.arb.divergence");
    }
    // The groups hold 7, 8, 12, 7 and 2 cells, 36 in all. A missing return leaves its cell blank,
    // while a missing spread shows a dash.
    return QStringList{leg_text(l.leg),
                       l.exchange.toUpper(),
                       l.asset,
                       market_flavor_label(market_text(l.market), l.settle),
                       arb,
                       pair_status_text(status),
                       side_text(l.side)} +
           live_cells({l.last_price, l.current_volume_base, l.current_volume_usd, l.margin_usd, l.liquidation_price,
                       l.unrealized_usd, l.realized_usd},
                      p, spot) +
           QStringList{fixed_text(l.total_usd, p.money),
                       fixed_text(block.total_usd, p.money),
                       block.roi_pct ? signed_pct4(block.roi_pct, QString()) : QString(),
                       fixed_text(l.entry_avg_price, p.price),
                       signed_pct4(block.entry_spread_pct, DASH),
                       fixed_text(l.entry_volume_base, p.volume),
                       fixed_text(l.entry_volume_usd, p.money),
                       fixed_text(l.exit_avg_price, p.price),
                       fixed_text(l.exit_volume_base, p.volume),
                       fixed_text(l.exit_volume_usd, p.money),
                       signed_pct4(block.exit_spread_pct, DASH),
                       signed_pct4(block.realized_spread_pct, DASH)} +
           funding_fee_cells(l, p, spot) + QStringList{date_text(block.opened_at), date_text(block.closed_at)};
}

}  // namespace

Places block_places(const BindingPairBlock& block)
{
    return leg_places(display_legs(block));
}

// Finds the money and fee places that suit all the given blocks by taking the larger of each:
// blocks needing 2 and 4, then 4 and 3, give 4 and 4. Blocks without legs are skipped, and if none
// is left the result is empty.
std::optional<MoneyPlaces> deal_money_places(const QList<const BindingPairBlock*>& blocks)
{
    std::optional<MoneyPlaces> out;
    for (const BindingPairBlock* block : blocks) {
        if (!block->leg_a && !block->leg_b) {
            continue;
        }
        const Places p = block_places(*block);
        out = out ? MoneyPlaces{std::max(out->money, p.money), std::max(out->fee, p.fee)} : MoneyPlaces{p.money, p.fee};
    }
    return out;
}

std::optional<QStringList> pair_block_row(const BindingPairBlock& block, const std::optional<QDateTime>& now,
                                          const std::optional<MoneyPlaces>& table)
{
    // Must come before the cells are stacked, because stacked_cells reads the first leg. A block
    // with one leg still makes a row, with one line in each cell.
    if (!block.leg_a && !block.leg_b) {
        return std::nullopt;
    }
    const QList<PairLegView> legs = display_legs(block);
    const QString status = pair_status(block, now);
    Places p = leg_places(legs);
    // Money and fees follow the whole table when its places are given, while prices and volumes
    // keep the places measured on this block.
    if (table) {
        p.money = table->money;
        p.fee = table->fee;
    }
    QList<QStringList> cells;
    for (const PairLegView& l : legs) {
        cells.append(pair_leg_cells(l, block, status, p));
    }
    return stacked_cells(cells, [](int col) {
        // Listed columns describe the deal as a whole and show one value; the others get a line
        // per leg.
        return std::find(PAIR_BLOCK_COLS.begin(), PAIR_BLOCK_COLS.end(), col) != PAIR_BLOCK_COLS.end();
    });
}

// Lists the exchanges of the legs present, leg A first, in the same order as the lines of the
// stacked cells. The names keep their original case, unlike the capitals shown in the row.
QStringList pair_block_exchanges(const BindingPairBlock& block)
{
    QStringList out;
    for (const auto* leg : {&block.leg_a, &block.leg_b}) {
        if (*leg) {
            out.append((*leg)->exchange);
        }
    }
    return out;
}

// A deal needs both legs. pair_block_row is less strict and accepts one.
bool is_deal(const BindingPairBlock& block)
{
    return block.leg_a && block.leg_b;
}

QList<PairRow> pair_rows_status(const BindingPositionView& view, const std::optional<QDateTime>& now)
{
    // Taken once, so that the status text inside the cells and the status stored with the row come
    // from the same moment for all blocks.
    const QDateTime at = moment(now);
    QList<const BindingPairBlock*> blocks;
    for (const BindingPairBlock& block : view.blocks) {
        if (is_deal(block)) {
            // The pointers lead into view.blocks, which stays unchanged for the whole call.
            blocks.append(&block);
        }
    }
    // The shared places have to be known before the first row is written, hence the two passes
    // over the blocks. One-legged blocks are left out of both and do not influence the decimals.
    const std::optional<MoneyPlaces> money = deal_money_places(blocks);
    QList<PairRow> out;
    for (const BindingPairBlock& block : view.blocks) {
        if (!is_deal(block)) {
            continue;
        }
        std::optional<QStringList> cells = pair_block_row(block, at, money);
        if (!cells) {
            continue;
        }
        out.append(
            PairRow{std::move(*cells), pair_status(block, at), pair_block_exchanges(block), block, view.binding_id});
    }
    return out;
}

// ---- stats ----

int stats_money_places(const QList<LegStatsView>& legs)
{
    // Collects the money figures that stats_row writes, including the pair total. A caller with
    // several rows can pool their legs here and pass the result on, so that the rows match.
    QList<OptDec> money;
    for (const LegStatsView& l : legs) {
        money << l.usd.realized_pnl << l.usd.unrealized_pnl << l.usd.total_pnl << l.usd.fees << l.usd.funding
              << l.usd.volume << l.usd.qv_commission << l.pair_total_usd;
    }
    return places_of(money, 2);
}

// Builds one row from the statistics of the legs, or nothing for an empty list, which
// stacked_cells could not handle. Volume places are measured on these legs alone, while money
// places may come from the caller.
std::optional<QStringList> stats_row(const QList<LegStatsView>& legs, std::optional<int> money_places)
{
    if (legs.isEmpty()) {
        return std::nullopt;
    }
    QList<OptDec> volume;
    for (const LegStatsView& l : legs) {
        volume << l.volume_base;
    }
    const int vp = places_of(volume, 0);
    const int mp = money_places.value_or(stats_money_places(legs));
    QList<QStringList> cells;
    for (const LegStatsView& l : legs) {
        // The deal counts are plain integers, so neither vp nor mp applies to them. These 16 cells
        // are addressed by index, as in STATS_MONEY_COLS and STATS_BLOCK_COLS, so their order is
        // fixed by those lists.
        cells.append(
            {leg_text(l.leg), l.exchange.toUpper(), l.asset, market_flavor_label(market_text(l.market), l.settle),
             QString::number(l.deals_total), QString::number(l.deals_profit), QString::number(l.deals_loss),
             fixed_text(l.volume_base, vp), fixed_text(l.usd.volume, mp), fixed_text(l.usd.unrealized_pnl, mp),
             fixed_text(l.usd.realized_pnl, mp), fixed_text(l.usd.total_pnl, mp), fixed_text(l.pair_total_usd, mp),
             fixed_text(l.usd.fees, mp), fixed_text(l.usd.funding, mp), fixed_text(l.usd.qv_commission, mp)});
    }
    return stacked_cells(cells, [](int col) {
        return std::find(STATS_BLOCK_COLS.begin(), STATS_BLOCK_COLS.end(), col) != STATS_BLOCK_COLS.end();
    });
}

QString stats_incomplete_tip(const QList<LegStatsView>& legs)
{
    bool complete = true;
    qint64 unpriced = 0;
    for (const LegStatsView& l : legs) {
        // One incomplete leg is enough to produce the tip. Unpriced fills are summed over all
        // legs, so 2 and 3 are reported as 5. An empty list counts as complete and gives an empty
        // text.
        complete = complete && l.usd.complete;
        unpriced += l.usd.unpriced_fills;
    }
    return complete ? QString() : t(u"detail.usd_incomplete", unpriced);
}

}  // namespace qv::screens::common
