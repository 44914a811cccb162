/*
 * Checks how messages of the state, binding and chart streams become typed frames, and that each
 * parser refuses the other streams' types. An envelope holds a type and a data object; rows of
 * changed envelopes show which faults are refused and where. STATE_BLOCKS and BINDING_BLOCKS list
 * the parts a frame may omit, each entry able to tell whether its block is present and to copy it
 * between frames. Small frames are built in place, while fuller ones come from fixture files and a
 * generator.
 */
#include "qv_term_contracts/events.h"

#include "contracts/contract_cases.h"
#include "support/frames_fixture.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::contracts::test {
namespace {

// Written in lower case without braces because it is compared with QUuid::toString(WithoutBraces),
// which gives that form.
const char* const BID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Reads and parses the fixture again on each call, so a test gets a snapshot of its own.
StateSnapshot full_frame()
{
    return parse_state_message(testkit::read_data("frames/state_full.json"));
}

// The stats object is empty but present: leaving it out or sending null is refused, while its own
// fields have defaults.
Json binding_data()
{
    return Json{{"ts_ms", 1766300002000}, {"binding_id", BID}, {"stats", Json::object()}};
}

TEST(StreamFrames, SmallestStateFrame)
{
    const auto s = parse_state_message(std::string(R"({"type": "state", "data": {"ts_ms": 1}})"));
    EXPECT_EQ(s.ts_ms, 1);
    // An omitted block counts as not present, which differs from an empty one. Alerts and notices
    // are outside this table and simply read as empty lists.
    for (const auto& block : STATE_BLOCKS) {
        EXPECT_FALSE(block.present(s)) << block.name;
    }
    EXPECT_TRUE(s.alerts.isEmpty());
    EXPECT_TRUE(s.notices.isEmpty());
    EXPECT_FALSE(s.commission_block);
    EXPECT_FALSE(s.executor_down);
    EXPECT_TRUE(s.executor_down_exchanges.isEmpty());
}

TEST(StreamFrames, StateEnvelopeRows)
{
    // Has no binding fields, so the row about a liquidation alert needs no change to the base.
    const Json alert = {{"ts_ms", 5}, {"kind", "liq_near"}};
    // Three faults of the type key are told apart: absent is "missing", not a text is "type", and
    // a text of another stream or another case is "frame_type". A null data is present with the
    // wrong type, so it is not reported as missing.
    check_rows<WsEnvelope>(
        Json{{"type", "state"}, {"data", {{"ts_ms", 1}, {"alerts", {alert}}}}},
        {
            {"as sent", [](Json&) {}, "", ""},
            {"envelope keys beyond type and data", set("seq", 41), "", ""},
            {"a liquidation alert without binding fields", [](Json&) {}, "", ""},
            {"binding type on the state stream", set("type", "binding"), "type", "frame_type"},
            {"type in another case", set("type", "State"), "type", "frame_type"},
            {"type missing", drop("type"), "type", "missing"},
            {"type not text", set("type", 1), "type", "type"},
            {"data missing", drop("data"), "data", "missing"},
            {"data null", set("data", nullptr), "data", "type"},
            {"ts_ms missing", drop("data.ts_ms"), "data.ts_ms", "missing"},
            {"alert kind outside its set", set("data.alerts.0.kind", "margin_call"), "data.alerts.0.kind", "enum"},
            {"alert crossing outside its set", set("data.alerts.0.crossing", "sideways"), "data.alerts.0.crossing",
             "enum"},
            {"notice severity outside its set",
             set("data.notices", {{{"ts_ms", 1}, {"message", "m"}, {"severity", "error"}}}), "data.notices.0.severity",
             "enum"},
            {"notice without message", set("data.notices", {{{"ts_ms", 1}}}), "data.notices.0.message", "missing"},
            {"a block that is not a list", set("data.orders", Json::object()), "data.orders", "type"},
            {"flags as text", set("data.executor_down", "yes"), "data.executor_down", "type"},
        });
}

TEST(StreamFrames, MessagesThatAreNotFrames)
{
    // The third message lacks its last closing brace, and the last one has text after a complete
    // frame. refusal() catches ValidationError alone, so malformed JSON must surface as that type
    // too or the exception escapes and fails the test.
    for (const std::string bad : {"", "state", "{\"type\":\"state\",\"data\":{\"ts_ms\":1}", "[]",
                                  "{\"type\":\"state\",\"data\":{\"ts_ms\":1}} trailing"}) {
        const auto error = refusal([&] { parse_state_message(bad); });
        EXPECT_TRUE(error) << bad;
    }
    // Text and binary frames are read alike.
    const QString text =
        QStringLiteral(R"({"type":"state","data":{"ts_ms":7,"notices":[{"ts_ms":1,"message":"Ключ обновлён"}]}})");
    // value(0) gives a default notice when the list is empty, so a lost notice fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(parse_state_message(text).notices.value(0).message, QStringLiteral("Ключ обновлён"));
    EXPECT_EQ(parse_state_message(text.toUtf8()).ts_ms, 7);
}

TEST(StreamFrames, EachStreamTakesOnlyItsOwnType)
{
    const std::string state = R"({"type":"state","data":{"ts_ms":1}})";
    // The envelope is built around binding_data(), whose ts_ms also satisfies the state frame; the
    // last check of this test depends on that.
    const std::string binding = Json{{"type", "binding"}, {"data", binding_data()}}.dump();
    const std::string chart = Json{{"type", "chart"}, {"data", {{"binding_id", BID}}}}.dump();

    EXPECT_EQ(parse_strategy_message(binding).binding_id.toString(QUuid::WithoutBraces), BID);
    EXPECT_EQ(parse_chart_message(chart).binding_id.toString(QUuid::WithoutBraces), BID);
    // A chart tick with nothing but its binding id is accepted, and the candle stays unset.
    EXPECT_FALSE(parse_chart_message(chart).current);

    struct Wrong {
        const char* label;
        std::function<void()> parse;
    };
    // The parsers run later, inside refusal(), and refer to the strings above by reference, so
    // those must outlive this table.
    const Wrong wrong[] = {
        {"binding frame on the state stream", [&] { parse_state_message(binding); }},
        {"state frame on the binding stream", [&] { parse_strategy_message(state); }},
        {"chart frame on the binding stream", [&] { parse_strategy_message(chart); }},
        {"binding frame on the chart stream", [&] { parse_chart_message(binding); }},
    };
    for (const auto& w : wrong) {
        EXPECT_TRUE(refusal(w.parse)) << w.label;
    }
    // A binding frame's data is also a valid state frame's data: only the type tells them apart.
    const auto error = refusal([&] { parse_state_message(binding); });
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rule(), "frame_type");
}

TEST(StreamFrames, BindingFrameRows)
{
    // One bad entry refuses the whole frame: level 0 is complete, but level 1 lacks lot_base and
    // is reported under its index. Legs are matched by case here, so "A" is outside the set.
    check_rows<BindingDetailEnvelope>(
        Json{{"type", "binding"}, {"data", binding_data()}},
        {
            {"as sent", [](Json&) {}, "", ""},
            {"stats missing", drop("data.stats"), "data.stats", "missing"},
            {"stats null", set("data.stats", nullptr), "data.stats", "type"},
            {"binding id missing", drop("data.binding_id"), "data.binding_id", "missing"},
            {"upper-case read-only leg",
             set("data.read_only_legs", {{{"leg", "A"}, {"exchange", "x"}, {"reasons", Json::array()}}}),
             "data.read_only_legs.0.leg", "enum"},
            {"one bad level",
             set("data.level_fills", {{{"idx", 0}, {"lot_base", "1"}, {"filled_base", "0"}}, {{"idx", 1}}}),
             "data.level_fills.1.lot_base", "missing"},
            {"mid as text that is not a number", set("data.mid_a", "mid"), "data.mid_a", "decimal"},
        });
    // Without level_fills there are no levels: each frame carries the whole list.
    const std::string text = Json{{"type", "binding"}, {"data", binding_data()}}.dump();
    const auto b = parse_strategy_message(text);
    EXPECT_TRUE(b.level_fills.isEmpty());
    EXPECT_FALSE(b.level_settings);
    EXPECT_FALSE(b.collecting);
    // An empty stats object counts as complete.
    EXPECT_TRUE(b.stats.usd.complete);
    for (const auto& block : BINDING_BLOCKS) {
        EXPECT_FALSE(block.present(b)) << block.name;
    }
}

TEST(StreamFrames, FullStateFixture)
{
    const auto s = full_frame();
    // The fixture has to contain every listed block, so a new entry in STATE_BLOCKS needs data in
    // the file as well.
    for (const auto& block : STATE_BLOCKS) {
        EXPECT_TRUE(block.present(s)) << block.name;
    }
    // Fatal, since the lines below index these bindings; at() does not tolerate a position out of
    // range.
    ASSERT_EQ(s.bindings->size(), 3);
    EXPECT_EQ(s.bindings->at(0).status, StrategyStatus::active);
    EXPECT_EQ(s.bindings->at(2).position_state, "rebalancing");
    EXPECT_EQ(s.bindings->at(2).leg_b->market, MarketType::spot);
    EXPECT_EQ(s.bindings->at(1).leg_b->read_only, QList<ReadOnlyReason>{ReadOnlyReason::api_closed});
    // The timestamp keeps the offset it was sent with, 3 * 3600 = 10800 seconds, instead of being
    // turned into UTC.
    EXPECT_EQ(s.bindings->at(0).last_activity_at->offsetFromUtc(), 3 * 3600);
    EXPECT_FALSE(s.positions->at(3).side);
    EXPECT_EQ(s.positions->at(2).fee_breakdown.size(), 2);
    EXPECT_EQ(s.orders->at(4).status, "triggered");
    EXPECT_FALSE(s.orders->at(4).binding_id);
    EXPECT_EQ(s.totals->at(2).usd.complete, true);
    EXPECT_EQ(s.pair_blocks->at(0).block.leg_b->leg, LegName::B);
    EXPECT_EQ(s.leg_stats->at(2).stats.deals_total, 0);
    // Funding with one leg only is a valid entry, and the other leg stays unset.
    EXPECT_FALSE(s.funding->at(1).funding.leg_b);
    EXPECT_TRUE(s.executor_down);
    EXPECT_EQ(s.executor_down_exchanges, QList<QString>{"gate"});

    // Decimals sent as JSON numbers keep their digits, like those sent as strings.
    EXPECT_EQ(s.positions->at(0).mark_price->to_sci_string(), "67850.00");
    // Compared as text, because 0.010 and 0.01 are equal as numbers and a lost digit would go
    // unnoticed.
    EXPECT_EQ(s.positions->at(0).size_base.to_sci_string(), "0.010");
    EXPECT_EQ(s.funding->at(0).funding.leg_b->rate.to_sci_string(), "-0.000035");
    ASSERT_EQ(s.alerts.size(), 4);
    EXPECT_EQ(s.alerts[1].distance_pct->to_sci_string(), "2.020");

    // The liquidation alert comes without binding fields.
    EXPECT_EQ(s.alerts[1].kind, AlertKind::liq_near);
    EXPECT_FALSE(s.alerts[1].binding_id);
    EXPECT_EQ(s.alerts[1].binding_name, "");
    EXPECT_EQ(s.alerts[0].crossing, Crossing::up);
    EXPECT_EQ(s.notices[1].severity, Severity::info);
}

TEST(StreamFrames, PartialFrameAndTheBlockList)
{
    // Compared index by index, so the order counts too. The names run from shortest to longest and
    // alphabetically among equal lengths; a new block has to be added here at its own place.
    const std::vector<std::string_view> names = {"orders",    "ranges",    "totals",      "funding",     "bindings",
                                                 "leg_stats", "positions", "pair_blocks", "live_spreads"};
    ASSERT_EQ(STATE_BLOCKS.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(STATE_BLOCKS[i].name, names[i]);
    }
    const std::vector<std::string_view> binding_names = {"orders", "positions", "position_view"};
    for (std::size_t i = 0; i < binding_names.size(); ++i) {
        EXPECT_EQ(BINDING_BLOCKS[i].name, binding_names[i]);
    }

    const auto previous = full_frame();
    // Not const, because the missing blocks are copied into it below.
    auto next = parse_state_message(testkit::read_data("frames/state_partial.json"));
    // Null and absent mean the same, that the block was left out, whereas an empty list is a
    // statement that there are none now.
    EXPECT_FALSE(next.bindings);  // sent as null
    EXPECT_FALSE(next.ranges);    // absent
    ASSERT_TRUE(next.orders);     // an empty list is a block too
    EXPECT_TRUE(next.orders->isEmpty());
    EXPECT_TRUE(next.commission_block);

    // Carry what the frame left out, block by block, as a stream does.
    for (const auto& block : STATE_BLOCKS) {
        // Both conditions matter: without the first, the old list would overwrite what the frame
        // has just sent, and the second skips blocks that neither frame has. The source comes
        // first in copy, the target second.
        if (!block.present(next) && block.present(previous)) {
            block.copy(previous, next);
        }
    }
    // Sent as null, so the three bindings of the earlier frame are carried over.
    EXPECT_EQ(next.bindings->size(), 3);
    EXPECT_EQ(next.ranges->size(), previous.ranges->size());
    EXPECT_EQ(next.positions->size(), 1);  // replaced by the frame's own list
    EXPECT_TRUE(next.orders->isEmpty());   // replaced with none
    EXPECT_TRUE(next.alerts.isEmpty());    // events are never carried
    EXPECT_FALSE(next.executor_down);      // flags neither
}

TEST(StreamFrames, BindingFixture)
{
    const auto b = parse_strategy_message(testkit::read_data("frames/binding_frame.json"));
    for (const auto& block : BINDING_BLOCKS) {
        EXPECT_TRUE(block.present(b)) << block.name;
    }
    EXPECT_EQ(b.stats.fills_count, 3);
    ASSERT_EQ(b.level_fills.size(), 3);
    EXPECT_EQ(b.level_fills[2].side, FillSide::exit);
    EXPECT_TRUE(b.level_fills[2].sliding);
    EXPECT_EQ(b.level_fills[1].on_full, FillOnFull::disarm);
    // value(0) falls back to a default entry if the list is empty, so no size check is needed
    // first.
    EXPECT_EQ(b.read_only_legs.value(0).leg, LegKey::b);
    EXPECT_EQ(b.polarity_lock->locked, "a_short_b_long");
    EXPECT_EQ(b.mid_a->to_sci_string(), "3419.05");
    // Sent settings keep their decimal text as well.
    EXPECT_EQ(b.level_settings->exit_verify_sec.to_sci_string(), "0.5");
    EXPECT_EQ(b.position_view->leg_stats.size(), 2);
}

TEST(StreamFrames, LargeGeneratedFrameParses)
{
    const std::string frame = testkit::large_state_frame();
    // The bounds keep the generated frame big enough to be a real load and stop it from growing
    // unnoticed when the generator changes.
    EXPECT_GT(frame.size(), 2'000'000u);
    EXPECT_LT(frame.size(), 5'000'000u);
    const auto s = parse_state_message(frame);
    EXPECT_EQ(s.bindings->size(), 400);
    EXPECT_EQ(s.positions->size(), 5000);
    EXPECT_EQ(s.orders->size(), 5000);
    EXPECT_EQ(s.totals->size(), 400);
    // 4999 % 400 is 199, so the last position must belong to the binding at index 199; the
    // generator's links between the lists have to survive parsing.
    EXPECT_EQ(s.positions->at(4999).binding_id, s.bindings->at(4999 % 400).id);
    // Equal arguments must give the same text byte for byte, or results with this frame could not
    // be repeated.
    EXPECT_EQ(testkit::large_state_frame(3, 4, 5), testkit::large_state_frame(3, 4, 5));
    const auto small = parse_state_message(testkit::large_state_frame(1, 0, 0));
    // Zero positions still produce the block as an empty list; reading through the optional relies
    // on it being present.
    EXPECT_TRUE(small.positions->isEmpty());
}

TEST(StreamFrames, FramesTheTerminalNeverOpens)
{
    // The innermost braces make one level and the pair around them makes the list; with a pair
    // fewer, bids would turn into an object. An empty asks list is accepted, while a missing one
    // is refused.
    const Json book = {{"exchange", "binance"}, {"symbol", "BTCUSDT"}, {"bids", {{{"price", "1"}, {"size", "2"}}}},
                       {"asks", Json::array()}, {"sequence", 9},       {"ts_ms", 3}};
    // Only book a is sent, so the other side may be absent.
    check_rows<OrderbookEnvelope>(
        Json{{"type", "orderbook"}, {"data", {{"binding_id", BID}, {"a", book}, {"ts_ms", 3}}}},
        {
            {"as sent", [](Json&) {}, "", ""},
            {"journal type", set("type", "journal"), "type", "frame_type"},
            {"level without size", drop("data.a.bids.0.size"), "data.a.bids.0.size", "missing"},
            {"asks missing", drop("data.a.asks"), "data.a.asks", "missing"},
        });
    // The base has no severity, so that key is optional, but a value outside its set is still
    // refused.
    check_rows<JournalEnvelope>(
        Json{{"type", "journal"},
             {"data", {{"ts_ms", 1}, {"binding_id", BID}, {"kind", "entry"}, {"message", "filled"}}}},
        {
            {"as sent", [](Json&) {}, "", ""},
            {"severity outside its set", set("data.severity", "fatal"), "data.severity", "enum"},
            {"kind missing", drop("data.kind"), "data.kind", "missing"},
        });
}

}  // namespace
}  // namespace qv::contracts::test
