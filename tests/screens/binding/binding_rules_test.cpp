/*
 * Checks the plain rules behind the binding screen: which polarity is selected and who locks it,
 * which legs lack a key, what margin a round trip gives, and what the average lines say. Small
 * builders turn text into contract values, and the tests hand these straight to the rule functions
 * and compare the results, with no window, server or stream. Nothing is shared between tests, so
 * their order does not matter. Levels carry spreads as fractions while margins and labels are in
 * percent, so expected values are a hundred times larger than the inputs.
 */
#include "qv_term_desktop/screens/binding/binding_rules.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include "support/gtest_printers.h"

#include <gtest/gtest.h>

namespace qv::screens::binding {
namespace {

using contracts::BindingLeg;
using contracts::BindingPairBlock;
using contracts::MarketType;
using contracts::PairLegView;
using contracts::PositionSide;

// The two polarities in wire form. The first is convergence and goes with flipped = true, the
// second is divergence and goes with flipped = false.
constexpr const char* CONV = "a_short_b_long";
constexpr const char* DIV = "a_long_b_short";

// Goes through text and not double, so a value such as 0.1 is exact and the tests can compare with
// plain equality.
Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// gross and net are fractions: 0.006 means 0.6 %. The default lot of 1 gives levels equal weight,
// and limit_base and filled_base stay at their defaults, so a test about partly filled levels has
// to set them itself.
LevelFillView fill(std::int64_t idx, const char* side, const char* polarity, const char* gross, const char* net,
                   const char* lot = "1")
{
    LevelFillView f;
    f.idx = idx;
    f.side = wire::OpenEnum<contracts::FillSide>::from_text(side);
    f.polarity = contracts::LevelPolarity::from_text(polarity);
    f.spread_gross = dec(gross);
    f.spread_net = dec(net);
    f.lot_base = dec(lot);
    return f;
}

// Perp and USDT are the defaults because most rules ignore them. Market matters for the spot lock,
// and market and quote both go into the balance key.
BindingLeg leg(const char* exchange, const char* symbol, MarketType market = MarketType::perp,
               const char* quote = "USDT")
{
    BindingLeg l;
    l.exchange = QString::fromLatin1(exchange);
    l.symbol = QString::fromLatin1(symbol);
    l.market = market;
    l.quote = QString::fromLatin1(quote);
    return l;
}

// A leg passed as nullopt is absent from the binding, which the rules must accept. The account ids
// stay unset, so tests about keys fill them in afterwards.
BindingDetail detail_of(std::optional<BindingLeg> a, std::optional<BindingLeg> b)
{
    BindingDetail d;
    d.leg_a = std::move(a);
    d.leg_b = std::move(b);
    return d;
}

// The current volume equals the entry volume, so the leg counts as still held in full; a flat leg
// is made by overwriting current_volume_base. The multiplier converts the leg's own units to base
// units.
PairLegView pair_leg(std::optional<PositionSide> side, const char* entry_vol, const char* mult = "1")
{
    PairLegView l;
    l.side = side;
    l.entry_volume_base = dec(entry_vol);
    l.base_multiplier = dec(mult);
    l.current_volume_base = dec(entry_vol);
    return l;
}

// A block is open as long as closed_at is empty. The time put there has no influence on the
// expected results, so the current time will do.
BindingPairBlock block(std::optional<PairLegView> a, std::optional<PairLegView> b, bool open = true)
{
    BindingPairBlock bl;
    bl.leg_a = std::move(a);
    bl.leg_b = std::move(b);
    if (!open) {
        bl.closed_at = QDateTime::currentDateTimeUtc();
    }
    return bl;
}

TEST(BindingModel, PolarityFlagsButtonsAndOptions)
{
    // Button 0 is convergence, which is flipped = true, so the index runs against the usual
    // reading of the flag. The options below keep the same order, convergence first.
    EXPECT_EQ(polarity_button_index(true), 0);
    EXPECT_EQ(polarity_button_index(false), 1);
    EXPECT_TRUE(flipped_for(u"a_short_b_long"));
    EXPECT_FALSE(flipped_for(u"a_long_b_short"));
    EXPECT_EQ(direction_for(DEFAULT_FLIPPED), QStringLiteral("a_short_b_long"));
    EXPECT_EQ(polarity_kind(u"a_long_b_short"), QStringLiteral("divergence"));
    // A detail with no legs still yields both options, so the list can be filled before anything
    // has loaded.
    const auto options = polarity_options(BindingDetail());
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0], std::make_pair(QStringLiteral("Convergence"), QStringLiteral("a_short_b_long")));
    EXPECT_EQ(options[1], std::make_pair(QStringLiteral("Divergence"), QStringLiteral("a_long_b_short")));
}

TEST(BindingModel, PolarityLinesGiveRolesColoursAndLabels)
{
    const auto detail = detail_of(leg("bybit", "BTCUSDT"), std::nullopt);
    // Divergence is long on leg A and short on leg B, so index 0 gets LONG with the profit colour
    // and index 1 gets SHORT with the loss colour.
    const auto lines = polarity_lines(detail, u"a_long_b_short");
    EXPECT_EQ(lines[0].role, QStringLiteral("LONG"));
    EXPECT_EQ(lines[0].color, design::colors().profit);
    EXPECT_EQ(lines[0].exchange, QStringLiteral("bybit"));
    EXPECT_EQ(lines[0].label, QStringLiteral("BYBIT:BTCUSDT"));
    EXPECT_EQ(lines[1].role, QStringLiteral("SHORT"));
    EXPECT_EQ(lines[1].color, design::colors().loss);
    // The missing leg B keeps its role and colour, since these follow from the polarity alone. Its
    // exchange is empty and its label falls back to a dash.
    EXPECT_EQ(lines[1].exchange, QString());
    EXPECT_EQ(lines[1].label, QStringLiteral("—"));
}

TEST(BindingModel, SpotLegForcesTheDirection)
{
    // The spot leg ends up on the long side: spot on B forces short A and long B, spot on A forces
    // the reverse.
    EXPECT_EQ(spot_locked_direction(detail_of(leg("a", "X"), leg("b", "X", MarketType::spot))),
              std::optional<QString>(CONV));
    EXPECT_EQ(spot_locked_direction(detail_of(leg("a", "X", MarketType::spot), leg("b", "X"))),
              std::optional<QString>(DIV));
    // Two perp legs leave the choice open, and so does a binding that has just one leg; the absent
    // leg is not taken for spot.
    EXPECT_EQ(spot_locked_direction(detail_of(leg("a", "X"), leg("b", "X"))), std::nullopt);
    EXPECT_EQ(spot_locked_direction(detail_of(leg("a", "X"), std::nullopt)), std::nullopt);
}

TEST(BindingModel, HeldPolarityTakesOnlyOneDistinctOpenPolarity)
{
    // The side of leg A decides the polarity: a long A gives divergence, a short A gives
    // convergence.
    const auto longer = pair_leg(PositionSide::long_, "1");
    const auto shorter = pair_leg(PositionSide::short_, "1");
    struct Case {
        const char* name;
        QList<BindingPairBlock> blocks;
        std::optional<QString> held;
    };
    // The result needs exactly one distinct polarity among the open blocks that have a side on leg
    // A. With both polarities open there is no single answer, so nothing is held. In the
    // closed-block case the divergence block drops out first, which leaves convergence as the sole
    // one.
    const std::vector<Case> cases = {
        {"one long block", {block(longer, shorter)}, QString(DIV)},
        {"both polarities open", {block(longer, shorter), block(shorter, longer)}, std::nullopt},
        {"closed block does not count", {block(longer, shorter, false), block(shorter, longer)}, QString(CONV)},
        {"no leg A", {block(std::nullopt, shorter)}, std::nullopt},
        {"leg A without side is skipped",
         {block(pair_leg(std::nullopt, "1"), shorter), block(shorter, longer)},
         QString(CONV)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindingPositionView view;
        view.blocks = c.blocks;
        EXPECT_EQ(held_polarity(&view), c.held);
    }
    // A missing position view is valid input and means that nothing is held.
    EXPECT_EQ(held_polarity(nullptr), std::nullopt);
}

// Default, then the held polarity (first load only), then a spot leg, then the stream's lock.
TEST(BindingModel, PolarityPrecedence)
{
    const std::optional<QString> none;
    const std::optional<QString> conv = QString(CONV);
    const std::optional<QString> div = QString(DIV);
    // flipped is the flag before the load and first tells whether this is the first load of the
    // binding. want pairs the resulting flag with the reason the switch is locked, if there is
    // one.
    struct Case {
        const char* name;
        bool flipped;
        bool first;
        std::optional<QString> held, spot, lock;
        PolarityDecision want;
    };
    // A held position picks the side but leaves the switch free, and does so on the first load
    // alone, so a later reload does not undo the user's choice. Spot and stream locks set both the
    // flag and the lock reason. For example, held divergence with a convergence spot leg gives
    // true and spot: the spot leg wins.
    const std::vector<Case> cases = {
        {"default", DEFAULT_FLIPPED, true, none, none, none, {true, SwitchLock::free}},
        {"held divergence on first load", true, true, div, none, none, {false, SwitchLock::free}},
        {"held ignored on later loads", true, false, div, none, none, {true, SwitchLock::free}},
        {"spot beats held", true, true, div, conv, none, {true, SwitchLock::spot}},
        {"spot beats the user's flag", true, false, none, div, none, {false, SwitchLock::spot}},
        {"stream lock beats spot", true, true, none, div, conv, {true, SwitchLock::taken}},
        {"stream lock beats held", true, true, conv, none, div, {false, SwitchLock::taken}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(polarity_after_load(c.flipped, c.first, c.held, c.spot, c.lock), c.want);
    }
    // Between loads: a lock gone frees the switch unless a spot leg holds it.
    EXPECT_EQ(polarity_after_lock(false, none, none), (PolarityDecision{false, SwitchLock::free}));
    // With no stream lock the spot leg keeps hold of the switch, so it is not freed by mistake
    // between loads.
    EXPECT_EQ(polarity_after_lock(true, conv, none), (PolarityDecision{true, SwitchLock::spot}));
    // The stream's divergence lock turns the flag from true to false, exactly as it would after a
    // load.
    EXPECT_EQ(polarity_after_lock(true, none, div), (PolarityDecision{false, SwitchLock::taken}));
    EXPECT_EQ(switch_tip_key(SwitchLock::taken), QStringLiteral("detail.polarity_tip_taken"));
}

TEST(BindingModel, KeylessLegsAndBalanceKeys)
{
    const QUuid acc_a = QUuid::createUuid();
    const QUuid acc_b = QUuid::createUuid();
    // The legs differ in exchange, market and quote, so a mix-up of the two sides would show in
    // the results.
    auto detail = detail_of(leg("bybit", "BTCUSDT"), leg("okx", "BTCUSDT", MarketType::spot, "USDC"));
    detail.account_a_id = acc_a;
    detail.account_b_id = acc_b;
    contracts::AccountView with_key;
    with_key.id = acc_a;
    with_key.has_credential = true;
    contracts::AccountView without_key;
    // has_credential is left at its default here, and the checks below count this account as
    // having no key.
    without_key.id = acc_b;
    using Sides = std::array<std::optional<QString>, 2>;

    // Accounts not loaded: only a missing id or a "no_connection" read-only leg counts.
    EXPECT_EQ(keyless_sides(detail, nullptr, nullptr), (Sides{}));
    // A read-only leg counts as keyless here because of its no_connection reason, even while the
    // account list is still unknown.
    trading::Legs ro;
    ro[contracts::LegKey::b] = contracts::ReadOnlyLegView{
        contracts::LegKey::b, QStringLiteral("okx"), {contracts::ReadOnlyReason::no_connection}};
    EXPECT_EQ(keyless_sides(detail, &ro, nullptr), (Sides{std::nullopt, QStringLiteral("okx")}));
    // Listed without a credential, or missing from the list.
    const QList<contracts::AccountView> listed{with_key, without_key};
    // A null account list means "not loaded yet" and accuses nobody, whereas a loaded list is
    // taken as complete. That is why leg A becomes keyless below as soon as the list holds account
    // B alone.
    EXPECT_EQ(keyless_sides(detail, nullptr, &listed), (Sides{std::nullopt, QStringLiteral("okx")}));
    const QList<contracts::AccountView> only_b{without_key};
    EXPECT_EQ(keyless_sides(detail, nullptr, &only_b), (Sides{QStringLiteral("bybit"), QStringLiteral("okx")}));

    // A balance is looked up by account, market and quote together. The keyless leg B gets no key,
    // so no balance is asked for it.
    const auto keys = balance_keys(&detail, keyless_sides(detail, nullptr, &listed));
    ASSERT_TRUE(keys[0]);
    EXPECT_EQ(*keys[0], (trading::BalanceKey{acc_a, QStringLiteral("perp"), QStringLiteral("USDT")}));
    EXPECT_FALSE(keys[1]);
    // An empty quote never gets a key; no detail gives none.
    detail.leg_a->quote.clear();
    // Called without the keyless sides, so the empty quote is the sole reason that leg A gets no
    // key.
    EXPECT_FALSE(balance_keys(&detail)[0]);
    EXPECT_FALSE(balance_keys(nullptr)[1]);
}

TEST(BindingModel, RoundTripMarginOfBothDirections)
{
    // Convergence: the nearest exit is the largest gross.
    const QList<LevelFillView> conv = {fill(0, "entry", CONV, "0.006", "0.005"),
                                       fill(1, "exit", CONV, "0.001", "0.002"), fill(2, "exit", CONV, "0.002", "0.003"),
                                       fill(3, "exit", DIV, "0.009", "0.009")};
    // The exit at 0.002 is nearest to the entry, and the divergence exit at 0.009 is filtered out
    // by polarity. Gross is 0.006 - 0.002 = 0.4 %. Net is 0.005 - 0.003 = 0.2 %, because the entry
    // loses its cost and the exit adds its own.
    const auto c = round_trip_margin(conv, nullptr, u"a_short_b_long");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->gross_pct, dec("0.4"));
    EXPECT_EQ(c->net_pct, dec("0.2"));
    EXPECT_EQ(round_trip_label(c), QStringLiteral("Entry → Exit:  +0.200% net · +0.400% gross"));

    // Divergence: the nearest exit is the smallest gross; costs come from both sides.
    const QList<LevelFillView> div = {fill(0, "entry", DIV, "0.001", "0.0005"), fill(1, "exit", DIV, "0.006", "0.0055"),
                                      fill(2, "exit", DIV, "0.004", "0.0045")};
    // Gross is 0.004 - 0.001 = 0.3 %. Entry and exit each differ by 0.0005 between gross and net,
    // in opposite directions, and both count as a cost: 0.3 - 0.05 - 0.05 = 0.2 %.
    const auto d = round_trip_margin(div, nullptr, u"a_long_b_short");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->gross_pct, dec("0.3"));
    EXPECT_EQ(d->net_pct, dec("0.2"));

    // The fields are gross first and net second, while the label prints net first. A net of
    // -0.0004 rounds to zero at three decimals and must then read +0.000, not -0.000.
    const auto negative = RoundTripMargin{dec("-0.1234"), dec("-0.0004")};
    EXPECT_EQ(round_trip_label(negative), QStringLiteral("Entry → Exit:  +0.000% net · -0.123% gross"));
}

TEST(BindingModel, RoundTripNeedsAnExitAndEntryVolume)
{
    // An entry alone has nothing to be measured against, so there is no margin and the label shows
    // a dash, not a zero.
    const QList<LevelFillView> no_exit = {fill(0, "entry", CONV, "0.006", "0.005")};
    EXPECT_EQ(round_trip_margin(no_exit, nullptr, u"a_short_b_long"), std::nullopt);
    EXPECT_EQ(round_trip_label(std::nullopt), QStringLiteral("Entry → Exit:  —"));
    auto full = fill(0, "entry", CONV, "0.006", "0.005");
    // With limit 2 and 2 filled, nothing remains to be entered. The total weight is then zero, and
    // the rule answers with no value instead of dividing by it.
    full.limit_base = dec("2");
    full.filled_base = dec("2");
    const QList<LevelFillView> filled = {full, fill(1, "exit", CONV, "0.001", "0.001")};
    EXPECT_EQ(round_trip_margin(filled, nullptr, u"a_short_b_long"), std::nullopt);
}

TEST(BindingModel, RoundTripWeighsRemainingVolumeAndOpenBlocks)
{
    // A limit of 5 with 2 filled weighs 3; without a limit the whole lot counts even when partly filled.
    auto limited = fill(0, "entry", CONV, "0.010", "0.009", "1");
    // The limit replaces the lot as the basis: 5 - 2 leaves a weight of 3, although the lot is 1.
    limited.limit_base = dec("5");
    limited.filled_base = dec("2");
    auto partial = fill(1, "entry", CONV, "0.002", "0.001", "1");
    // There is no limit here, so the filled 0.5 is not subtracted and the level keeps its weight
    // of 1.
    partial.filled_base = dec("0.5");
    const QList<LevelFillView> fills = {limited, partial, fill(2, "exit", CONV, "0", "0")};
    const auto m = round_trip_margin(fills, nullptr, u"a_short_b_long");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->gross_pct, dec("0.8"));  // (0.010*3 + 0.002*1) / 4

    // An open block whose leg A has no entry volume counts leg B's; its net uses the first
    // entry level's one-way cost.
    BindingPositionView view;
    auto b = block(pair_leg(PositionSide::short_, "0"), pair_leg(PositionSide::long_, "3"));
    // A block's spread is already in percent, so 1.0 stands beside a level's 0.010. Confusing the
    // two scales would put the average off by a factor of a hundred.
    b.entry_spread_pct = dec("1.0");
    view.blocks = {b};
    // The entry level's one-way cost is 0.006 - 0.005 = 0.001. The block, which has no net value
    // of its own here, borrows it: 0.010 - 0.001 = 0.009.
    const QList<LevelFillView> with_entry = {fill(0, "entry", CONV, "0.006", "0.005"), fill(1, "exit", CONV, "0", "0")};
    const auto mb = round_trip_margin(with_entry, &view, u"a_short_b_long");
    ASSERT_TRUE(mb);
    EXPECT_EQ(mb->gross_pct, dec("0.9"));  // (0.006*1 + 0.01*3) / 4
    EXPECT_EQ(mb->net_pct, dec("0.8"));    // (0.005*1 + 0.009*3) / 4
    const QList<LevelFillView> exit_only = {fill(1, "exit", CONV, "0", "0")};
    const auto mo = round_trip_margin(exit_only, &view, u"a_short_b_long");
    ASSERT_TRUE(mo);
    // Without an entry level there is no cost to borrow and the exit has none either, so the open
    // block gives the same figure for gross and net.
    EXPECT_EQ(mo->net_pct, mo->gross_pct);
}

TEST(BindingModel, AverageLinesAndPlates)
{
    // Leg A holds 2 units of 1000 and leg B 2000 units of 1, which is the same base volume. The
    // legs therefore count as equal and the label shows a single figure in leg A's units. Both
    // also come to the same money: 2 * 0.01 = 2000 * 0.00001 = 0.02.
    auto a = pair_leg(PositionSide::short_, "2", "1000");
    a.asset = QStringLiteral("1000PEPEUSDT");
    a.quote = QStringLiteral("USDT");
    a.entry_avg_price = dec("0.01");
    auto b = pair_leg(PositionSide::long_, "2000", "1");
    b.asset = QStringLiteral("PEPEUSDT");
    b.quote = QStringLiteral("USDT");
    b.entry_avg_price = dec("0.00001");
    auto bl = block(a, b);
    bl.entry_spread_pct = dec("0.45");
    bl.exit_spread_pct = dec("0.1");
    BindingPositionView view;
    view.blocks = {bl};

    const auto lines = avg_spread_lines(&view, u"a_short_b_long", true, true);
    ASSERT_TRUE(lines.entry);
    EXPECT_DOUBLE_EQ(lines.entry->value_pct, 0.45);
    // The quote is cut from the asset name, so 1000PEPEUSDT reads as 1000PEPE.
    EXPECT_EQ(lines.entry->label, QStringLiteral("Avg in · 0.450%\n1000PEPE: 2\nUSD: ≈ 0.02"));
    ASSERT_TRUE(lines.exit);
    EXPECT_EQ(lines.exit->label, QStringLiteral("Avg out · 0.100%"));  // nothing exited yet

    // Unequal legs show both; a leg with volume but no price drops the USD line.
    view.blocks[0].leg_b->entry_volume_base = dec("1500");
    view.blocks[0].leg_b->entry_avg_price.reset();
    // Leg B's 1500 is converted to leg A's unit before it is shown: 1500 / 1000 = 1.5.
    EXPECT_EQ(avg_spread_lines(&view, u"a_short_b_long", true, false).entry->label,
              QStringLiteral("Avg in · 0.450%\n1000PEPE: A 2 · B 1.5"));
    // The last flag turns the exit line off even though the block has an exit spread.
    EXPECT_FALSE(avg_spread_lines(&view, u"a_short_b_long", true, false).exit);

    // A one-sided block (B live, A flat) gives no lines; both flat still gives them.
    view.blocks[0].leg_a->current_volume_base = dec("0");
    // Whether a block is one-sided depends on the current volumes, not on the entry volumes, which
    // are unchanged here.
    EXPECT_FALSE(avg_spread_lines(&view, u"a_short_b_long", true, true).entry);
    view.blocks[0].leg_b->current_volume_base = dec("0");
    EXPECT_TRUE(avg_spread_lines(&view, u"a_short_b_long", true, true).entry);
    // A block of the other polarity is not chosen.
    EXPECT_FALSE(avg_spread_lines(&view, u"a_long_b_short", true, true).entry);
    EXPECT_FALSE(avg_spread_lines(nullptr, u"a_long_b_short", true, true).entry);
}

TEST(BindingModel, ReferenceLevelLabel)
{
    EXPECT_EQ(ref_level_label(2, 0.45), QStringLiteral("Entry 2 · 0.450%"));
    // A level without an index loses the number but keeps the rest of the text. The percentage has
    // three decimals in both forms.
    EXPECT_EQ(ref_level_label(std::nullopt, 1.0), QStringLiteral("Entry · 1.000%"));
}

}  // namespace
}  // namespace qv::screens::binding
