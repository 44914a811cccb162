/*
 * Feeds JSON records to the view types and checks what they accept, what they refuse and which
 * values they fill in. A test usually builds one valid record and hands it to check_rows with a
 * table of edits; a row holds a name, an edit, and the path and kind of the error it must cause,
 * both empty when the record must still parse. Paths use dots and zero-based list positions, as in
 * fee_breakdown.0.amount. The value checks go through parse_json, which reads a record from its
 * text.
 */
#include "qv_term_contracts/views.h"

#include "contracts/contract_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::contracts::test {
namespace {

using wire::Decimal;

// The same id is spelled out again in the text that the money totals test expects, so the two have
// to change together.
const char* const BID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

template <class M>
M parse_json(const Json& j)
{
    // Going through text makes the parser meet numbers, nulls and quoted decimals as it would in a
    // message. The string has a name because the view passed on does not own its characters, so
    // they must live until the parse is done.
    const std::string text = j.dump();
    return wire::parse<M>(std::string_view(text));
}

TEST(LiveViews, PositionRows)
{
    // Leaves out market, pair_legs, pair_imbalanced and fees on purpose, so that the checks after
    // the table see their defaults. The extra braces around the fee slice make a list holding one
    // object.
    const Json base = {{"binding_id", BID},         {"exchange", "okx"},
                       {"symbol", "ETH-USDT-SWAP"}, {"side", "long"},
                       {"size_base", "1.5"},        {"fee_breakdown", {{{"currency", "USDT"}, {"amount", "0.5"}}}},
                       {"pair_id", nullptr},        {"opened_at", "2026-12-20T07:55:01.123456+03:00"}};
    // A key may be required and still take null: side passes as null but not when it is missing,
    // while size_base is refused both ways. Counts have two kinds of error: the text "2" is a
    // wrong type, the number 1.5 is a number but no integer.
    check_rows<PositionView>(
        base,
        {
            {"as sent", [](Json&) {}, "", ""},
            {"null side", set("side", nullptr), "", ""},
            {"unknown keys", set("risk_bucket", {{"tier", 3}}), "", ""},
            {"side missing", drop("side"), "side", "missing"},
            {"side outside its set", set("side", "flat"), "side", "enum"},
            {"size missing", drop("size_base"), "size_base", "missing"},
            {"size null", set("size_base", nullptr), "size_base", "type"},
            {"market outside its set", set("market", "option"), "market", "enum"},
            {"one bad fee slice", set("fee_breakdown.0.amount", "n/a"), "fee_breakdown.0.amount", "decimal"},
            {"fee slice without currency", drop("fee_breakdown.0.currency"), "fee_breakdown.0.currency", "missing"},
            {"pair legs as text", set("pair_legs", "2"), "pair_legs", "type"},
            {"fractional count", set("fee_unpriced", 1.5), "fee_unpriced", "int"},
        });
    const auto p = parse_json<PositionView>(base);
    EXPECT_EQ(p.side, PositionSide::long_);
    EXPECT_EQ(p.market, MarketType::perp);
    EXPECT_EQ(p.pair_legs, 1);
    EXPECT_FALSE(p.pair_imbalanced);
    // The total stays zero although the breakdown holds 0.5 USDT: parsing does not add up the
    // slices.
    EXPECT_TRUE(p.fees.is_zero());
    // The sender's offset is kept and not turned into UTC: +03:00 is 3 * 3600 = 10800 seconds.
    EXPECT_EQ(p.opened_at->offsetFromUtc(), 3 * 3600);
    EXPECT_EQ(p.size_base.to_sci_string(), "1.5");
}

// Side and status of an order are free text, so words outside the usual ones pass, but they must
// be present and status may not be null. Market stays a closed set in the same record.
TEST(LiveViews, OrderTextsAreFree)
{
    const Json base = {{"id", "0b1c2d3e-4f50-4a6b-8c7d-000000001eef"},
                       {"side", "buy"},
                       {"type", "limit"},
                       {"purpose", "entry"},
                       {"status", "open"},
                       {"qty", "0.010"},
                       {"filled_qty", "0"}};
    // The two fee rows differ by one letter. The key fees_usd is unknown here, so its bad value
    // "x" is ignored; fee_usd is a field of the model, so the same value fails as a decimal.
    check_rows<OrderView>(base, {
                                    {"as sent", [](Json&) {}, "", ""},
                                    {"status outside the named ones", set("status", "triggered"), "", ""},
                                    {"side outside the named ones", set("side", "close_short"), "", ""},
                                    {"status missing", drop("status"), "status", "missing"},
                                    {"status null", set("status", nullptr), "status", "type"},
                                    {"filled missing", drop("filled_qty"), "filled_qty", "missing"},
                                    {"plural fee key is not this model's", set("fees_usd", "x"), "", ""},
                                    {"singular fee key", set("fee_usd", "x"), "fee_usd", "decimal"},
                                    {"market outside its set", set("market", "margin"), "market", "enum"},
                                });
    Json odd = base;
    odd["status"] = "triggered";
    const auto o = parse_json<OrderView>(odd);
    EXPECT_EQ(o.status, "triggered");
    EXPECT_FALSE(o.binding_id);
    EXPECT_FALSE(o.external);
    // The trailing zero survives, so a quantity keeps the precision it was sent with.
    EXPECT_EQ(o.qty.to_sci_string(), "0.010");
}

// Leg letters are matched by exact case, and the case depends on the type: PairLegView and
// LegStatsView take A and B, ReadOnlyLegView takes a and b. Reading one spelling for the other is
// an error, not a conversion.
TEST(LiveViews, LegLetterCase)
{
    const Json pair_leg = {{"leg", "A"}, {"exchange", "binance"}, {"asset", "BTC"}};
    check_rows<PairLegView>(pair_leg, {
                                          {"upper case", [](Json&) {}, "", ""},
                                          {"B", set("leg", "B"), "", ""},
                                          {"lower case", set("leg", "a"), "leg", "enum"},
                                          {"other letter", set("leg", "C"), "leg", "enum"},
                                          {"asset missing", drop("asset"), "asset", "missing"},
                                          {"side outside its set", set("side", "flat"), "side", "enum"},
                                      });
    check_rows<LegStatsView>(pair_leg, {
                                           {"upper case", [](Json&) {}, "", ""},
                                           {"lower case", set("leg", "b"), "leg", "enum"},
                                       });
    const Json read_only = {{"leg", "a"}, {"exchange", "gate"}, {"reasons", {"api_closed"}}};
    // An empty list of reasons is valid but a missing one is not. With one good and one unknown
    // reason the error points at reasons.1, the second item.
    check_rows<ReadOnlyLegView>(
        read_only, {
                       {"lower case", [](Json&) {}, "", ""},
                       {"b", set("leg", "b"), "", ""},
                       {"no reasons", set("reasons", Json::array()), "", ""},
                       {"upper case", set("leg", "A"), "leg", "enum"},
                       {"reasons missing", drop("reasons"), "reasons", "missing"},
                       {"unknown reason", set("reasons", {"no_connection", "banned"}), "reasons.1", "enum"},
                   });

    const auto leg = parse_json<PairLegView>(pair_leg);
    EXPECT_EQ(leg.leg, LegName::A);
    EXPECT_EQ(leg.base_multiplier, Decimal(1));
    EXPECT_EQ(leg.market, MarketType::perp);
    EXPECT_FALSE(leg.side);
    // Writing back gives the lower-case letter again and adds no keys beyond the three that were
    // sent.
    EXPECT_EQ(wire::dump(parse_json<ReadOnlyLegView>(read_only)),
              R"({"leg":"a","exchange":"gate","reasons":["api_closed"]})");
}

// A record without any money fields must read as complete with zero sums, so a reader needs no
// special case for a binding without fills. Totals still need their binding id, while stats can be
// read from an empty object.
TEST(LiveViews, MoneyTotalsDefaultToACompleteZeroRecord)
{
    const auto totals = parse_json<BindingTotalsView>(Json{{"binding_id", BID}});
    const auto stats = parse_json<BindingStatsView>(Json::object());
    for (const UsdMoney* usd : {&totals.usd, &stats.usd}) {
        EXPECT_TRUE(usd->complete);
        EXPECT_TRUE(usd->total_pnl.is_zero());
        EXPECT_EQ(usd->unpriced_fills, 0);
    }
    EXPECT_EQ(stats.fills_count, 0);
    EXPECT_TRUE(totals.by_quote.isEmpty());

    // The shared money fields keep their order, after the binding id in totals and before the
    // fill count in stats.
    const std::string written = wire::dump(totals);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(written.rfind(R"({"binding_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","realized_pnl":"0",)", 0), 0u)
        << written;
    // The closing brace is part of the searched text: it proves that orders_count is the last key
    // of its object. In stats the fill count comes after it.
    EXPECT_NE(written.find(R"("volume_quote":"0","orders_count":0})"), std::string::npos) << written;
    EXPECT_NE(wire::dump(stats).find(R"("orders_count":0,"fills_count":0})"), std::string::npos);

    // Fees arrive here as a JSON number and are accepted, while other amounts in these tests are
    // quoted text. The default for usd covers only a missing key; an explicit null is refused.
    check_rows<BindingTotalsView>(
        Json{{"binding_id", BID}, {"by_quote", {{{"quote", "USDT"}, {"fees", 1.250}}}}, {"usd", {{"complete", false}}}},
        {
            {"as sent", [](Json&) {}, "", ""},
            {"binding id missing", drop("binding_id"), "binding_id", "missing"},
            {"quote missing", drop("by_quote.0.quote"), "by_quote.0.quote", "missing"},
            {"usd null", set("usd", nullptr), "usd", "type"},
            {"usd flag as text", set("usd.complete", "no"), "usd.complete", "type"},
        });
}

// Both row types wrap a nested record under a binding id, so errors from the inside must carry the
// whole path, such as block.leg_a.leg. The leg letter keeps its upper-case rule at that depth too.
TEST(LiveViews, PairBlocksAndRows)
{
    const Json block = {{"leg_a", {{"leg", "A"}, {"exchange", "binance"}, {"asset", "BTC"}}},
                        {"leg_b", nullptr},
                        {"arb_direction", "convergence"},
                        {"entry_spread_pct", "0.0834"}};
    const Json row = {{"binding_id", BID}, {"block", block}};
    check_rows<PairBlockRow>(
        row, {
                 {"as sent", [](Json&) {}, "", ""},
                 {"null direction", set("block.arb_direction", nullptr), "", ""},
                 {"block missing", drop("block"), "block", "missing"},
                 {"direction outside its set", set("block.arb_direction", "sideways"), "block.arb_direction", "enum"},
                 {"lower-case leg deep inside", set("block.leg_a.leg", "a"), "block.leg_a.leg", "enum"},
             });
    // The name and the realized profit are not in the record and fall back to empty and zero; the
    // null leg_b reads as no leg.
    const auto r = parse_json<PairBlockRow>(row);
    EXPECT_EQ(r.binding_name, "");
    EXPECT_EQ(r.block.arb_direction, ArbDirection::convergence);
    EXPECT_TRUE(r.block.realized_pnl.is_zero());
    EXPECT_FALSE(r.block.leg_b);

    // Exchange and asset take free text such as "x" and "y". A count must be a JSON number: "3" in
    // quotes is refused, unlike a decimal amount.
    check_rows<LegStatsRow>(
        Json{{"binding_id", BID}, {"stats", {{"leg", "B"}, {"exchange", "x"}, {"asset", "y"}}}},
        {
            {"as sent", [](Json&) {}, "", ""},
            {"stats missing", drop("stats"), "stats", "missing"},
            {"deal count as decimal text", set("stats.deals_total", "3"), "stats.deals_total", "type"},
        });
}

TEST(LiveViews, BindingFrameParts)
{
    // Level texts take whatever the service sends.
    const Json fill = {{"idx", 0}, {"lot_base", "0.5"}, {"filled_base", "0"}};
    check_rows<LevelFillView>(fill, {
                                        {"as sent", [](Json&) {}, "", ""},
                                        {"side both", set("side", "both"), "", ""},
                                        {"mode of a newer service", set("mode", "twap"), "", ""},
                                        {"idx missing", drop("idx"), "idx", "missing"},
                                        {"filled missing", drop("filled_base"), "filled_base", "missing"},
                                    });
    // Only the index and the two amounts were sent, so all the values checked here are defaults.
    // The fill's own requote timeout defaults to 1, while both timeouts of the level settings
    // default to 3.
    const auto f = parse_json<LevelFillView>(fill);
    EXPECT_EQ(f.side, FillSide::entry);
    EXPECT_EQ(f.polarity, FillPolarity::none);
    EXPECT_EQ(f.mode, FillMode::crossing);
    EXPECT_EQ(f.on_full, FillOnFull::keep);
    EXPECT_EQ(f.requote_timeout_sec, 1);

    const auto settings = parse_json<LevelSettingsView>(Json::object());
    EXPECT_TRUE(settings.entry_verify_sec.is_zero());
    EXPECT_EQ(settings.entry_requote_timeout_sec, 3);
    EXPECT_EQ(settings.exit_requote_timeout_sec, 3);

    // A missing exit_locked reads as true, so an empty record means locked, not open. The dual
    // flag below also defaults to true and has to be sent as false to be turned off.
    const auto lock = parse_json<LegLockView>(Json::object());
    EXPECT_TRUE(lock.exit_locked);
    EXPECT_TRUE(lock.names.isEmpty());
    const auto polarity = parse_json<PolarityLockView>(Json{{"dual", false}, {"locked", "a_long_b_short"}});
    EXPECT_FALSE(polarity.dual);
    EXPECT_EQ(polarity.locked, "a_long_b_short");
    EXPECT_TRUE(parse_json<PolarityLockView>(Json::object()).dual);

    // The list is built with explicit calls because nested empty braces are ambiguous for the JSON
    // type. A block without any keys is valid, but a leg stats item with only its letter fails on
    // the exchange.
    check_rows<BindingPositionView>(
        Json{{"binding_id", BID}, {"blocks", Json::array({Json::object()})}},
        {
            {"an empty block", [](Json&) {}, "", ""},
            {"leg stats item invalid", set("leg_stats", {{{"leg", "A"}}}), "leg_stats.0.exchange", "missing"},
        });
}

TEST(LiveViews, RangesAndLiveSpreads)
{
    // One line is sent as text and the other as a negative number, and both are read as decimals.
    // The exit line has no default and may not be null.
    check_rows<SpreadRangeView>(Json{{"binding_id", BID}, {"entry_line", "0.0031"}, {"exit_line", -0.0004}},
                                {
                                    {"as sent", [](Json&) {}, "", ""},
                                    {"exit line missing", drop("exit_line"), "exit_line", "missing"},
                                    {"exit line null", set("exit_line", nullptr), "exit_line", "type"},
                                    {"period fractional", set("period", 1.5), "period", "int"},
                                });
    // Spreads that were not sent stay absent and do not become zero, so no value can be told from
    // a spread of 0.
    const auto live = parse_json<LiveSpreadView>(Json{{"binding_id", BID}, {"div_entry", "0.00171"}});
    EXPECT_EQ(live.div_entry->to_sci_string(), "0.00171");
    EXPECT_FALSE(live.conv_entry);
    EXPECT_FALSE(live.lot_base);
    EXPECT_EQ(QString(FEE_PARTS_SEP), " / ");
}

}  // namespace
}  // namespace qv::contracts::test
