/*
 * Checks how chart replies and chart ticks are read from JSON: what is accepted, where and by
 * which rule a bad record is refused, and what absent keys become. The builders make a valid
 * record, which the tests either hand to check_rows to be changed row by row, or dump and parse to
 * look at the resulting fields. Decimals are compared by their text, so a lost trailing zero fails
 * a test even though the number is equal.
 */
#include "qv_term_contracts/chart.h"

#include "contracts/contract_cases.h"

#include <gtest/gtest.h>

namespace qv::contracts::test {
namespace {

// Has to stay a well-formed UUID, since other text is refused by the uuid rule, and is also pasted
// unescaped into raw JSON strings below.
const char* const BINDING = "6f1c2a9e-3b7d-4c1e-9a2f-0d5e8b7c6a41";

// Leaves out closed and sample_count on purpose: the defaults test relies on their absence. The
// low is below zero, so negative prices have to be accepted.
Json candle(const char* ts = "2024-05-01T12:00:00Z")
{
    return Json{{"ts", ts}, {"open", "0.0010"}, {"high", "0.0030"}, {"low", "-0.0005"}, {"close", "0.0020"}};
}

// Carries multiplier 2 alone although chart() asks for 2 and 3; a reply is still accepted when its
// bands do not cover every entry of mults.
Json band(const char* ts = "2024-05-01T12:00:00Z")
{
    return Json{{"ts", ts}, {"basis", "0.0015"}, {"upper", {{"2", "0.0040"}}}, {"lower", {{"2", "-0.0010"}}}};
}

// The lots mix a text and a number because both spellings of a decimal are accepted.
Json chart()
{
    return Json{{"binding_id", BINDING}, {"grid_mode", "sliding"},        {"axis", "sell_a"},
                {"mults", {2, 3}},       {"candles", {candle()}},         {"current", candle("2024-05-01T12:01:00Z")},
                {"bands", {band()}},     {"available_lots", {"10", 25.5}}};
}

TEST(ChartModels, TimeframesInOfferedOrder)
{
    EXPECT_EQ(TIMEFRAMES_MIN, (std::array<int, 5>{1, 3, 5, 10, 15}));
}

TEST(ChartModels, ChartReplyAcceptsAndRefuses)
{
    // Every row changes its own copy, so rows do not affect each other. List positions are part of
    // the path: in mults {2, "3"} the second item is reported as mults.1. The second candle with
    // only a bad ts also lacks its prices, yet the refusal names ts, so that key is judged first.
    check_rows<ChartView>(
        chart(),
        {
            {"complete", [](Json&) {}, "", ""},
            {"unknown keys", set("extra", Json{{"nested", {1, 2}}}), "", ""},
            {"current null", set("current", nullptr), "", ""},
            {"no binding id", drop("binding_id"), "binding_id", "missing"},
            {"binding id not a uuid", set("binding_id", "chart-1"), "binding_id", "uuid"},
            {"grid mode outside its set", set("grid_mode", "auto"), "grid_mode", "enum"},
            {"no axis", drop("axis"), "axis", "missing"},
            {"tf as text", set("tf", "5"), "tf", "type"},
            {"period as fraction", set("period", 2.5), "period", "int"},
            {"mult as text", set("mults", {2, "3"}), "mults.1", "type"},
            {"one bad candle fails the list", set("candles", {candle(), Json{{"ts", "x"}}}), "candles.1.ts",
             "datetime"},
            {"candle without close", drop("candles.0.close"), "candles.0.close", "missing"},
            {"candle closed as number", set("current.closed", 1), "current.closed", "type"},
            {"band multiplier not an integer text", set("bands.0.upper", Json{{"two", "0.1"}}), "bands.0.upper.two",
             "int"},
            {"band multiplier with a fraction", set("bands.0.lower", Json{{"2.0", "0.1"}}), "bands.0.lower.2.0", "int"},
            {"band value not a decimal", set("bands.0.upper", Json{{"2", "wide"}}), "bands.0.upper.2", "decimal"},
            {"band without lower", drop("bands.0.lower"), "bands.0.lower", "missing"},
            {"available lot not a decimal", set("available_lots", {"10", true}), "available_lots.1", "type"},
        });
}

TEST(ChartModels, DefaultsOfAMinimalReply)
{
    // Holds just three keys, so every other field checked below shows its default.
    const auto view = wire::parse<ChartView>(std::string(R"({"binding_id":")") + BINDING +
                                             R"(","grid_mode":"manual","axis":"buy_a"})");
    EXPECT_EQ(view.tf, 1);
    EXPECT_FALSE(view.lot_base);
    EXPECT_FALSE(view.period);
    EXPECT_TRUE(view.mults.isEmpty());  // draws no bands
    EXPECT_TRUE(view.candles.isEmpty());
    EXPECT_FALSE(view.current);
    EXPECT_TRUE(view.available_lots.isEmpty());
    EXPECT_EQ(view.long_label, "");
    EXPECT_EQ(view.short_label, "");
    // A candle without its flags counts as closed and not measured.
    const auto c = wire::parse<SpreadCandleView>(candle().dump());
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(c.sample_count, 0);
}

TEST(ChartModels, BandMapsAreKeyedByIntegerMultipliersAndKeepDigits)
{
    const auto view = wire::parse<ChartView>(chart().dump());
    ASSERT_EQ(view.bands.size(), 1);
    const auto& point = view.bands[0];
    ASSERT_EQ(point.upper.size(), 1u);
    // The map is kept as a sequence of pairs, so [0] is a position and not the multiplier.
    EXPECT_EQ(point.upper[0].first, 2);
    EXPECT_EQ(point.upper[0].second.to_sci_string(), "0.0040");
    EXPECT_EQ(view.candles[0].low.to_sci_string(), "-0.0005");
    // A JSON number keeps the digits it was written with.
    Json record = chart();
    // The old key goes first, so that the one added to the text is not a duplicate.
    record.erase("available_lots");
    std::string text = record.dump();
    // Inserted before the closing brace as raw text, because a Json double would be dumped as 25.5
    // and the trailing zero under test would be gone before parsing.
    text.insert(text.size() - 1, R"(,"available_lots":["10",25.50,1E-7])");
    const auto lots = wire::parse<ChartView>(std::string_view(text)).available_lots;
    ASSERT_EQ(lots.size(), 3);
    EXPECT_EQ(lots[1].to_sci_string(), "25.50");
    EXPECT_EQ(lots[2].to_sci_string(), "1E-7");
    // Written back with the multipliers as text keys, in received order.
    const auto p = wire::parse<BandsPoint>(
        std::string_view(R"({"ts":"2024-05-01T12:00:00Z","basis":0,"upper":{"3":"1","-1":"2","2":"3"},"lower":{}})"));
    // The order 3, -1, 2 would not survive a sorted map, and the basis sent as the number 0 comes
    // back as text.
    EXPECT_EQ(wire::dump(p), R"({"ts":"2024-05-01T12:00:00Z","basis":"0","upper":{"3":"1","-1":"2","2":"3"},)"
                             R"("lower":{}})");
}

TEST(ChartModels, IntegerKeyText)
{
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // The whole text must be a plain integer. One past either kind of limit gives no value instead
    // of wrapping, and "+2" and " 2" are refused although std::stoll would take them.
    const Case cases[] = {
        {"2", 2},
        {"-3", -3},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+2", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"1e2", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wire::parse_int_key(c.text), c.value) << c.text;
    }
}

TEST(ChartModels, TickMayCarryEitherNeitherOrBoth)
{
    const auto empty = wire::parse<ChartTick>(std::string(R"({"binding_id":")") + BINDING + R"("})");
    EXPECT_FALSE(empty.current);
    EXPECT_FALSE(empty.band);
    Json both{{"binding_id", BINDING}, {"current", candle()}, {"band", band()}};
    // Still a valid tick after these changes, so it can serve as the base of the rows below.
    both["current"]["closed"] = false;
    both["current"]["sample_count"] = 17;
    const auto tick = wire::parse<ChartTick>(both.dump());
    ASSERT_TRUE(tick.current && tick.band);
    EXPECT_FALSE(tick.current->closed);
    EXPECT_EQ(tick.current->sample_count, 17);
    EXPECT_EQ(tick.band->lower[0].second.to_sci_string(), "-0.0010");
    // A fault in the band refuses the whole tick, good candle included, and an empty list does not
    // count as an absent band.
    check_rows<ChartTick>(both,
                          {
                              {"bad band fails the tick", set("band.upper", Json{{"x", "1"}}), "band.upper.x", "int"},
                              {"band not an object", set("band", Json::array()), "band", "type"},
                          });
}

}  // namespace
}  // namespace qv::contracts::test
