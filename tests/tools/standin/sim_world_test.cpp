/*
 * Drives a simulated market by an explicit clock and checks its bindings, trades, levels, charts
 * and refusals. A world is made from a seed and a start time, moves only when advance_to() is
 * called, and is then read through the views a client would get. Time therefore has to be pushed
 * forward before anything that depends on it can be expected. Trades and level changes also need
 * engage() on the binding first, which the shared helper does. Candle grouping is tested apart, on
 * hand-written minutes.
 */
#include "tools/standin/sim_candles.h"
#include "tools/standin/sim_world.h"

#include "qv_term_desktop/wire/model.h"

#include <gtest/gtest.h>

#include <map>

using namespace qv;
using namespace qv::standin;
using namespace qv::contracts;
using wire::Decimal;

namespace {

// Divides by 60,000 without a remainder, giving minute 30,000,000, so candle edges fall on whole
// offsets from here.
constexpr std::int64_t START = 1'800'000'000'000;  // a whole minute

WorldOptions options(std::uint64_t seed = 7)
{
    WorldOptions o;
    o.seed = seed;
    o.start_ms = START;
    return o;
}

// A binding that holds no position, with every seeded level disarmed.
QUuid quiet_binding(World& world)
{
    // Takes the first binding in state "none" and leaves it engaged, so callers can trade or
    // change levels at once.
    for (const BindingListView& b : world.bindings(false)) {
        if (b.position_state == u"none") {
            world.engage(b.id);
            const BindingDetailSnapshot frame = world.binding_frame(b.id);
            for (const LevelFillView& level : frame.level_fills) {
                LevelArmInput disarm;
                // Entry and exit levels are numbered separately, so the side must go with the
                // index. The armed flag is left at its default, which is what disarms the level.
                disarm.side = level.side == FillSide::exit ? LevelSide::exit : LevelSide::entry;
                world.arm_level(b.id, level.idx, disarm);
            }
            return b.id;
        }
    }
    // A recorded failure does not end the function, so a null id follows, and the caller goes on
    // with it.
    ADD_FAILURE() << "no binding without a position";
    return {};
}

// Gives the current entry spread in the convergence direction, the one that sells leg A. Tests
// place levels and build candles relative to it.
Decimal conv_now(World& world, const QUuid& id)
{
    // The frame call takes this number by reference and needs a variable. Starting from the newest
    // event asks for nothing older.
    std::int64_t seq = world.event_seq();
    const StateSnapshot frame = world.state_frame(seq);
    for (const LiveSpreadView& s : *frame.live_spreads) {
        if (s.binding_id == id) {
            return *s.conv_entry;
        }
    }
    ADD_FAILURE() << "no live spread";
    return Decimal(0);
}

}  // namespace

// Compares whole frames as text, so a difference in any written field shows. Two worlds share seed
// 7 and the third has seed 8.
TEST(StandinWorld, TheSameSeedGivesTheSameAccountAndAnotherSeedAnother)
{
    World a(options(7));
    World b(options(7));
    World c(options(8));
    for (World* w : {&a, &b, &c}) {
        w->advance_to(START + 10 * 60 * 1000);
    }
    std::int64_t sa = 0;
    std::int64_t sb = 0;
    std::int64_t sc = 0;
    const std::string frame_a = wire::dump(a.state_frame(sa));
    EXPECT_EQ(frame_a, wire::dump(b.state_frame(sb)));
    EXPECT_NE(frame_a, wire::dump(c.state_frame(sc)));
    // The id comes from world a and is also used on b, so the ids must follow from the seed too.
    const QUuid id = a.bindings(false).front().id;
    ChartQuery query;
    // Seven days are 10,080 minutes, far more than the ten the worlds have run, so the history
    // made for the time before the start is compared as well.
    query.lookback_minutes = 7 * 24 * 60;
    query.tf = 15;
    EXPECT_EQ(wire::dump(a.chart(id, query)), wire::dump(b.chart(id, query)));
}

// Writes each view out and parses it again with the terminal's own contract types, so a missing or
// badly formed field raises an exception here.
TEST(StandinWorld, EveryReplyAndFrameReadsBackAsItsContract)
{
    World world(options());
    world.advance_to(START + 3 * 60 * 1000);
    std::int64_t seq = 0;
    const StateSnapshot frame = world.state_frame(seq);
    // The loop below reads through this optional, and an empty list would let it pass without
    // checking anything.
    ASSERT_TRUE(frame.bindings && !frame.bindings->isEmpty());
    EXPECT_TRUE(frame.positions && !frame.positions->isEmpty());
    EXPECT_TRUE(frame.orders && !frame.orders->isEmpty());
    EXPECT_EQ(frame.live_spreads->size(), frame.bindings->size());
    // What the stand-in writes, the terminal's parsers take.
    EXPECT_NO_THROW(wire::parse<StateSnapshot>(wire::dump(frame)));
    for (const BindingListView& b : *frame.bindings) {
        EXPECT_NO_THROW(wire::parse<BindingDetail>(wire::dump(world.binding(b.id))));
        EXPECT_NO_THROW(wire::parse<BindingDetailSnapshot>(wire::dump(world.binding_frame(b.id))));
        EXPECT_NO_THROW(wire::parse<ChartView>(wire::dump(world.chart(b.id, {}))));
    }
}

// Both worlds have the same seed and start, so the scale is the only thing that can change the
// counts.
TEST(StandinWorld, ScaleMultipliesBindingsPositionsAndOrders)
{
    World one(options());
    WorldOptions three_options = options();
    three_options.scale = 3;
    World three(three_options);
    EXPECT_EQ(three.bindings(false).size(), 3 * one.bindings(false).size());
    EXPECT_EQ(three.positions().size(), 3 * one.positions().size());
    EXPECT_EQ(three.orders().size(), 3 * one.orders().size());
}

TEST(StandinWorld, AManualTradeOpensAPositionOnBothLegsAndClosingRealisesIt)
{
    World world(options());
    world.advance_to(START + 60 * 1000);
    const QUuid id = quiet_binding(world);
    const Decimal lot = world.binding(id).available_lots.front();
    // Counted beforehand, because a binding without a position may still have older orders.
    const qsizetype orders_before = world.orders(id).size();

    ManualTradeInput open;
    open.action = ManualAction::open;
    open.size_base = lot;
    // Long A and short B means buying leg A and selling leg B; legs and positions are both listed
    // with A first.
    open.direction = Direction::a_long_b_short;
    const ManualTradeResult opened = world.manual_trade(id, open);
    EXPECT_EQ(opened.placed, 2);
    ASSERT_EQ(opened.legs.size(), 2);
    EXPECT_EQ(opened.legs[0].side, TradeSide::buy);
    EXPECT_EQ(opened.legs[1].side, TradeSide::sell);

    QList<PositionView> positions = world.positions(id);
    ASSERT_EQ(positions.size(), 2);
    EXPECT_EQ(positions[0].side, PositionSide::long_);
    EXPECT_EQ(positions[1].side, PositionSide::short_);
    EXPECT_EQ(positions[0].size_base, lot);
    // The shared pair id is what ties the two legs together as one position.
    EXPECT_EQ(positions[0].pair_id, positions[1].pair_id);
    EXPECT_EQ(world.orders(id).size(), orders_before + 2);
    EXPECT_EQ(world.binding(id).position_state, QStringLiteral("open"));
    EXPECT_EQ(world.binding_frame(id).polarity_lock->locked, QStringLiteral("a_long_b_short"));

    // The other polarity is refused while the position is open.
    ManualTradeInput other = open;
    // Only the direction differs from the trade that went through, so the lock is the one possible
    // ground for refusal.
    other.direction = Direction::a_short_b_long;
    try {
        world.manual_trade(id, other);
        ADD_FAILURE() << "the other polarity was traded";
    } catch (const Refused& refused) {
        EXPECT_EQ(refused.coded.code, QStringLiteral("polarity_locked"));
    }

    // Four more minutes pass, so that the close happens at a later point of the market than the
    // open.
    world.advance_to(START + 5 * 60 * 1000);
    ManualTradeInput close = open;
    close.action = ManualAction::close;
    EXPECT_EQ(world.manual_trade(id, close).placed, 2);
    positions = world.positions(id);
    ASSERT_EQ(positions.size(), 2);
    for (const PositionView& p : positions) {
        // A closed position stays in the list with size zero and a closing time; it is not
        // removed.
        EXPECT_TRUE(p.size_base.is_zero());
        EXPECT_TRUE(p.closed_at.has_value());
    }
    const BindingStatsView stats = world.stats(id);
    // Two legs opened and two closed make 4 fills. The refused trade in between must add none.
    EXPECT_EQ(stats.fills_count, 4);
    EXPECT_EQ(stats.realized_pnl, *positions[0].realized_pnl + *positions[1].realized_pnl);
    EXPECT_EQ(world.binding(id).position_state, QStringLiteral("closed"));

    // Closing what is no longer open places nothing.
    const ManualTradeResult again = world.manual_trade(id, close);
    // Nothing to close is not an exception: the call returns with no orders placed and a code on
    // each leg.
    EXPECT_EQ(again.placed, 0);
    EXPECT_EQ(again.legs[0].code, QStringLiteral("manual_position_empty"));
}

// Uses two entry levels, one out of reach and one just above the spread. First only the far one is
// armed and nothing may trade; then the near one is armed and must fill, disarm itself and raise
// an alert.
TEST(StandinWorld, ArmedLevelsFillWhenTheSpreadCrossesThemAndNotBefore)
{
    World world(options(11));
    world.advance_to(START + 60 * 1000);
    const QUuid id = quiet_binding(world);
    const Decimal lot = world.binding(id).available_lots.front();
    const Decimal now = conv_now(world, id);

    // Far above anything the spread reaches: never crossed.
    ManualLevelInput far;
    far.side = LevelSide::entry;
    far.spread_gross = now + Decimal(1);
    far.lot_base = lot;
    far.direction = Direction::a_short_b_long;
    world.add_level(id, far);
    // Just above: crossed as soon as the spread moves up a little.
    ManualLevelInput near = far;
    // Copied from the far level, so the lot and direction are the same and only the threshold and
    // the action on filling differ.
    near.spread_gross = now + Decimal::from_string("0.00001");
    near.on_full = LevelOnFull::disarm;
    world.add_level(id, near);
    // Only entries are counted, since the frame lists both sides and each side has its own
    // numbering.
    std::int64_t entries = 0;
    for (const LevelFillView& level : world.binding_frame(id).level_fills) {
        entries += level.side == FillSide::entry ? 1 : 0;
    }
    // The two new levels are the last entries. With 3 seeded entries the count is 5, so the far
    // level has index 3 and the near one 4.
    const std::int64_t far_idx = entries - 2;
    LevelArmInput arm;
    arm.armed = true;
    arm.side = LevelSide::entry;
    world.arm_level(id, far_idx, arm);

    std::int64_t t = START + 60 * 1000;
    // Remembered before any crossing, so that the frame asked for at the end includes the alert.
    const std::int64_t seq = world.event_seq();
    // 40 steps of 30 seconds are 20 minutes, in which the far level is armed but not reached, and
    // the near one may be reached but is not armed.
    for (int i = 0; i < 40; ++i) {
        world.advance_to(t += 30 * 1000);
    }
    EXPECT_TRUE(world.positions(id).isEmpty()) << "an unarmed or uncrossed level traded";

    // Engaged again before the next level change, as 20 minutes of world time have passed since
    // the last call.
    world.engage(id);
    world.arm_level(id, far_idx + 1, arm);
    bool filled = false;
    // Up to 240 steps of 5 seconds, again 20 minutes, stopping at the first fill so that the
    // checks see the position just opened.
    for (int i = 0; i < 240 && !filled; ++i) {
        world.advance_to(t += 5 * 1000);
        filled = !world.positions(id).isEmpty();
    }
    ASSERT_TRUE(filled) << "the near level was never crossed";
    const QList<PositionView> positions = world.positions(id);
    EXPECT_EQ(positions[0].side, PositionSide::short_);  // convergence sells A
    EXPECT_EQ(positions[0].size_base, lot);
    const QList<OrderView> orders = world.orders(id);
    EXPECT_EQ(orders[0].level_idx, far_idx + 1);
    const LevelFillView level = world.binding_frame(id).level_fills[qsizetype(far_idx + 1)];  // entries come first
    // The level is full once the filled size equals its lot, and that is what triggers the
    // disarming.
    EXPECT_EQ(level.filled_base, lot);
    EXPECT_FALSE(level.armed) << "a full level that disarms stayed armed";

    // A copy, since the frame call takes its argument by reference.
    std::int64_t seen = seq;
    const StateSnapshot frame = world.state_frame(seen);
    bool alerted = false;
    for (const AlertEvent& alert : frame.alerts) {
        // Kind, binding and index must all match, because seeded levels of other bindings may
        // raise alerts in the same span.
        alerted =
            alerted || (alert.kind == AlertKind::level && alert.binding_id == id && alert.level_idx == far_idx + 1);
    }
    EXPECT_TRUE(alerted);
}

// Samples the live spread at every tick, builds its own candles from that, and compares them with
// the chart's.
TEST(StandinWorld, OneMinuteCandlesAreTheLiveSpreadsOfTheirMinute)
{
    World world(options(5));
    const QUuid id = world.bindings(false).front().id;
    std::map<std::int64_t, Candle> expected;
    const std::int64_t from = START + 60 * 1000;
    // Steps of 250 ms give 60,000 / 250 = 240 samples a minute, over three minutes.
    for (std::int64_t t = from; t < from + 3 * 60 * 1000; t += 250) {
        world.advance_to(t);
        const double value = conv_now(world, id).to_double();
        // The first tick of a minute creates its candle in the map; the later ones only add to it.
        expected[t / 60000].minute = t / 60000;
        expected[t / 60000].add(value);
    }
    ChartQuery query;
    query.lookback_minutes = 4;
    // The chart has to be asked for the side that sells A, the same one conv_now() reads, or the
    // values would not be comparable.
    query.axis = QStringLiteral("sell_a");
    const ChartView chart = world.chart(id, query);
    int checked = 0;
    for (const SpreadCandleView& c : chart.candles) {
        const auto it = expected.find(c.ts.toMSecsSinceEpoch() / 60000);
        if (it == expected.end() || it->second.samples < 240) {
            continue;  // a minute only partly watched here
        }
        EXPECT_EQ(c.sample_count, it->second.samples);
        EXPECT_NEAR(c.open.to_double(), it->second.open, 1.5e-6);
        EXPECT_NEAR(c.high.to_double(), it->second.high, 1.5e-6);
        EXPECT_NEAR(c.low.to_double(), it->second.low, 1.5e-6);
        EXPECT_NEAR(c.close.to_double(), it->second.close, 1.5e-6);
        ++checked;
    }
    // Guards against a loop that skipped every candle and so compared nothing.
    EXPECT_GE(checked, 2);
    ASSERT_TRUE(chart.current.has_value());
    // The clock stops 250 ms before the end of the third minute, so the newest candle is still
    // forming.
    EXPECT_FALSE(chart.current->closed);
}

// Runs the same checks on each timeframe: how far the history reaches, that candles are aligned
// and in order, and that the bands have width.
TEST(StandinWorld, TheWholeHistoryGoesBackMonthsOnEveryTimeframeWithBands)
{
    World world(options());
    world.advance_to(START + 60 * 1000);
    const BindingDetail binding = world.binding(world.bindings(false).front().id);
    const std::int64_t born = binding.created_at->toMSecsSinceEpoch() / 60000;
    for (const int tf : TIMEFRAMES_MIN) {
        ChartQuery query;  // no look-back: the whole history (the longest frame only, for time)
        if (tf != TIMEFRAMES_MIN.back()) {
            // 35 days are 50,400 minutes, which leaves a week to spare over the 28 days required
            // below.
            query.lookback_minutes = 35LL * 24 * 60;
        }
        query.tf = tf;
        query.period = 20;
        const ChartView chart = world.chart(binding.id, query);
        SCOPED_TRACE(tf);
        EXPECT_EQ(chart.tf, tf);
        ASSERT_FALSE(chart.candles.isEmpty());
        EXPECT_LE(chart.candles.size(), qsizetype(World::MAX_CANDLES));
        const std::int64_t first = chart.candles.front().ts.toMSecsSinceEpoch() / 60000;
        // A candle is stamped with the start of its span, which may lie before the binding was
        // made. Made at minute 1007, a 15-minute candle starts at 1005, so one timeframe of slack
        // is allowed.
        EXPECT_GE(first, born - tf) << "history from before the binding was made";
        EXPECT_GE(START / 60000 - first, 28 * 24 * 60) << "less than a month of history";
        EXPECT_EQ(chart.mults, (QList<std::int64_t>{1, 2}));
        std::int64_t last = 0;
        for (const SpreadCandleView& c : chart.candles) {
            const std::int64_t minute = c.ts.toMSecsSinceEpoch() / 60000;
            // Candles start at whole multiples of the timeframe, counted from the epoch and not
            // from the binding's creation.
            EXPECT_EQ(minute % tf, 0);
            // Strictly later than the one before, so neither duplicates nor disorder pass. Gaps
            // are allowed.
            EXPECT_GT(minute, last);
            EXPECT_GT(c.sample_count, 0);
            EXPECT_LE(c.low, c.open);
            EXPECT_GE(c.high, c.close);
            last = minute;
        }
        ASSERT_FALSE(chart.bands.isEmpty());
        const BandsPoint& band = chart.bands.back();
        // One value for each multiplier, so index 0 is the band at 1 and index 1 the band at 2.
        ASSERT_EQ(band.upper.size(), 2u);
        EXPECT_LT(band.lower[1].second, band.basis);
        // The wider multiplier must lie strictly further out, which fails if the bands have
        // collapsed to a line.
        EXPECT_GT(band.upper[1].second, band.upper[0].second);
    }
}

TEST(StandinCandles, LongerTimeframesGatherTheMinutesOfTheirSpan)
{
    // Minutes 10..14 into 5-minute candles: 10-14 is one candle, 15 starts the next.
    std::vector<Candle> minutes;
    // Each row holds open, high, low and close for one minute, starting at minute 10; the sixth
    // row is minute 15.
    const double values[][4] = {{1, 3, 0.5, 2}, {2, 4, 1, 3},  {3, 3, 2, 2.5},
                                {2.5, 6, 2, 5}, {5, 5, -1, 0}, {0, 1, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        minutes.push_back(Candle{10 + i, values[i][0], values[i][1], values[i][2], values[i][3], 10});
    }
    const std::vector<Candle> five = aggregate(minutes, 5);
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[0].minute, 10);
    EXPECT_EQ(five[0].open, 1);
    // The high comes from minute 13 and the low from minute 14, while the open is the first
    // minute's and the close the last one's. Samples add up: 5 times 10 is 50.
    EXPECT_EQ(five[0].high, 6);
    EXPECT_EQ(five[0].low, -1);
    EXPECT_EQ(five[0].close, 0);
    EXPECT_EQ(five[0].samples, 50);
    // A span with just one minute in it is still returned as a candle.
    EXPECT_EQ(five[1].minute, 15);
    EXPECT_EQ(five[1].close, 1);
    // A 3-minute frame starts at minutes divisible by 3.
    const std::vector<Candle> three = aggregate(minutes, 3);
    ASSERT_EQ(three.size(), 3u);
    // Minutes 10 and 11 belong to the span starting at 9, although minute 9 itself is absent.
    // Minutes 12 to 14 form the second candle.
    EXPECT_EQ(three[0].minute, 9);
    EXPECT_EQ(three[1].minute, 12);
    EXPECT_EQ(three[2].minute, 15);
}

// Runs each forbidden call on one shared world and compares both the HTTP status and the code: 404
// for things that do not exist, 400 for calls that are not allowed.
TEST(StandinWorld, RefusalsCarryTheServiceCodes)
{
    World world(options());
    world.advance_to(START + 60 * 1000);
    const BindingListView first = world.bindings(false).front();
    const QUuid id = first.id;
    struct Case {
        const char* name;
        std::function<void()> call;
        int status;
        const char* code;
    };
    BindingConfigInput spot_spot;
    spot_spot.name = QStringLiteral("x");
    // The first spot instrument becomes leg A. Each later one is written to leg B, so with more
    // than two the last one stays.
    for (const InstrumentView& inst : world.instruments()) {
        if (inst.market == MarketType::spot) {
            (spot_spot.instrument_a_id.isNull() ? spot_spot.instrument_a_id : spot_spot.instrument_b_id) = inst.id;
        }
    }
    // Both minimum sizes are filled in, so that the refusal is about the two markets and not about
    // a missing size.
    spot_spot.min_order_base_a = spot_spot.min_order_base_b = Decimal(1);
    RangeViewUpdate odd_lot;
    odd_lot.lot_base = Decimal::from_string("123.456");
    // The order matters: the trade without a session must come before the case that engages the
    // same binding.
    const Case cases[] = {
        {"unknown binding",
         [&] { world.binding(QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"))); }, 404,
         "binding_not_found"},
        {"trade without a session",
         [&] {
             world.manual_trade(id, ManualTradeInput{ManualAction::open, ManualScope::both, Decimal(1), std::nullopt});
         },
         400, "session_gone"},
        {"restore a live binding", [&] { world.unarchive(id); }, 400, "binding_not_archived"},
        {"range lot outside the set", [&] { world.set_range_view(id, odd_lot); }, 400, "range_lot_not_in_set"},
        {"remove a missing level",
         [&] {
             // Engaged first, so that the missing level is what gets refused and not the missing
             // session.
             world.engage(id);
             world.remove_level(id, 99, LevelSide::exit);
         },
         404, "level_not_found"},
        {"spot against spot", [&] { world.create_binding(spot_spot); }, 400, "spot_spot_forbidden"},
        {"delete a connection in use", [&] { world.delete_account(*world.binding(id).account_a_id); }, 400,
         "account_has_active_bindings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only if the call returned normally. It records the failure and the remaining
            // cases still run.
            ADD_FAILURE() << "not refused";
        } catch (const Refused& refused) {
            EXPECT_EQ(refused.status, c.status);
            EXPECT_EQ(refused.coded.code, QString::fromLatin1(c.code));
        }
    }
}
