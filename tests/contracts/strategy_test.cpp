/*
 * Pins the JSON of bindings, manual trades and levels in both directions. The first half parses
 * replies: a helper builds a valid object, a row changes it, and the refusal is matched by path
 * and rule. The second half starts from valid input structs, changes them in code, passes them to
 * wire::checked and compares the written text. Where an input breaks two rules at once, the row
 * fixes which one is reported, so the order of the checks is part of the contract. The helpers
 * return fresh values, so a change in one test does not reach another.
 */
#include "qv_term_contracts/strategy.h"

#include "contracts/contract_cases.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qv::contracts::test {
namespace {

using wire::Decimal;

// Kept as text because they go into the JSON exactly as they stand; uuid() converts them where a
// test needs an id value.
const char* const BID = "3f2b8c1e-6a4d-4e1f-9b7a-2c5d8e9f0a11";
const char* const ACC_A = "5D3F1A2B-0C4E-4F6A-8B9C-1D2E3F4A5B6C";  // sent upper case, written lower case
const char* const INS_A = "11111111-2222-4333-8444-555555555555";
const char* const INS_B = "66666666-7777-4888-8999-aaaaaaaaaaaa";

// Built from text so that trailing zeros survive: "0.010" is written back as "0.010", not as
// "0.01".
Decimal dec(const char* text)
{
    return Decimal::from_string(text);
}

// A QUuid holds the id in binary, so letter case is gone after this step. Text that cannot be
// parsed gives a null id instead of an error, so a mistyped constant would show up only in the
// comparisons.
QUuid uuid(const char* text)
{
    return QUuid::fromString(QString::fromLatin1(text));
}

// Only the exchange differs between the two legs. The null delisted_at is part of the valid base,
// so the accepted rows also show that null is allowed there.
Json leg_json(const char* exchange)
{
    return Json{{"exchange", exchange},   {"symbol", "BTCUSDT"},       {"market", "perp"},
                {"quote", "USDT"},        {"step_base", "0.001"},      {"base_multiplier", "1"},
                {"delisted_at", nullptr}, {"read_only", Json::array()}};
}

// Leaves out position_state, range_lot_base, collecting, collect_data, range_period and
// created_at, so the unchanged object also proves that these keys may be absent.
Json listed_json()
{
    return Json{{"id", BID},
                {"name", "BTC Binance/Bybit"},
                {"status", "active"},
                {"version", 7},
                {"running", true},
                {"available_lots", {"0.010", "0.050"}},
                {"updated_at", "2026-12-20T08:00:00.123456Z"},
                {"leg_a", leg_json("binance")},
                {"leg_b", leg_json("bybit")}};
}

// A detail is a listed binding plus its own keys, so this builds on listed_json(). Side b has null
// for account, leverage and margin mode: the base row thereby shows that null is accepted where
// the later rows refuse an absent key.
Json detail_json()
{
    Json j = listed_json();
    j["account_a_id"] = ACC_A;
    j["account_b_id"] = nullptr;
    j["instrument_a_id"] = INS_A;
    j["instrument_b_id"] = INS_B;
    j["leverage_a"] = "5";
    j["leverage_b"] = nullptr;
    j["margin_mode_a"] = "isolated";
    j["margin_mode_b"] = nullptr;
    j["min_order_base_a"] = "0.001";
    j["min_order_base_b"] = "0.001";
    return j;
}

TEST(BindingModels, ListedBindingRows)
{
    // Paths are dotted and indexes start at 0, so "leg_b.read_only.1" is the second reason of that
    // leg. A leg may be absent or null, but one that is present must be complete. Values are not
    // converted: "7" is no version and 1 is no boolean. position_state takes any text, while
    // status and market are closed sets.
    check_rows<BindingListView>(
        listed_json(),
        {
            {"as sent", [](Json&) {}, "", ""},
            {"unknown keys are skipped", set("server_flags", {{"deep", {1, 2, nullptr}}}), "", ""},
            {"position_state outside the named values", set("position_state", "rebalancing"), "", ""},
            {"no legs",
             [](Json& j) {
                 j.erase("leg_a");
                 j.erase("leg_b");
             },
             "", ""},
            {"null leg", set("leg_b", nullptr), "", ""},
            {"status missing", drop("status"), "status", "missing"},
            {"status outside its set", set("status", "deleted"), "status", "enum"},
            {"running missing", drop("running"), "running", "missing"},
            {"version as text", set("version", "7"), "version", "type"},
            {"running as a number", set("running", 1), "running", "type"},
            {"id without hyphens", set("id", "3f2b8c1e6a4d4e1f9b7a2c5d8e9f0a11"), "id", "uuid"},
            {"one bad lot", set("available_lots", {"1", "one"}), "available_lots.1", "decimal"},
            {"leg market outside its set", set("leg_a.market", "futures"), "leg_a.market", "enum"},
            {"leg without symbol", drop("leg_b.symbol"), "leg_b.symbol", "missing"},
            {"unknown read-only reason", set("leg_b.read_only", {"api_closed", "gone"}), "leg_b.read_only.1", "enum"},
            {"time that is not ISO", set("updated_at", "yesterday"), "updated_at", "datetime"},
        });
}

TEST(BindingModels, ListedBindingValuesAndDefaults)
{
    Json j = listed_json();
    j["position_state"] = "rebalancing";
    j["range_lot_base"] = "@";  // replaced by a JSON number, which keeps the digits it was written with
    std::string exact = j.dump();
    // The three characters replaced are the @ and its two quotes, which leaves a bare number in
    // the text. The marker has to be there: replace() throws if find() came back with npos.
    exact.replace(exact.find("\"@\""), 3, "0.0100");
    const auto b = wire::parse<BindingListView>(std::string_view(exact));
    EXPECT_EQ(b.position_state, "rebalancing");
    ASSERT_TRUE(b.range_lot_base);
    EXPECT_EQ(b.range_lot_base->to_sci_string(), "0.0100");
    EXPECT_EQ(b.available_lots.value(0).to_sci_string(), "0.010");
    // None of these keys was sent: the flags fall back to false and the optional values stay
    // empty.
    EXPECT_FALSE(b.collecting);
    EXPECT_FALSE(b.collect_data);
    EXPECT_FALSE(b.range_period);
    EXPECT_FALSE(b.created_at);

    // A leg without market is a perpetual leg quoted in "" with multiplier 1.
    const auto bare = wire::parse<BindingLeg>(std::string(R"({"exchange":"okx","symbol":"ETH-USDT-SWAP"})"));
    // Only exchange and symbol were given, so everything checked here is a default. An absent step
    // stays empty rather than becoming 0, while the multiplier does get a usable value.
    EXPECT_EQ(bare.market, MarketType::perp);
    EXPECT_EQ(bare.quote, "");
    EXPECT_EQ(bare.base_multiplier, Decimal(1));
    EXPECT_FALSE(bare.step_base);
    EXPECT_TRUE(bare.read_only.isEmpty());
}

TEST(BindingModels, OneBadBindingFailsTheWholeList)
{
    // Both elements have the same id, and the list is still accepted: parsing does not look for
    // repeated bindings.
    Json list = Json::array({listed_json(), listed_json()});
    const std::string good = list.dump();
    EXPECT_EQ(wire::parse<QList<BindingListView>>(std::string_view(good)).size(), 2);
    // Only the second element is broken, so the path starts with index 1. The valid first binding
    // is not handed out on its own.
    list[1]["status"] = "gone";
    const std::string bad = list.dump();
    const auto error = refusal([&] { wire::parse<QList<BindingListView>>(std::string_view(bad)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), "1.status");
}

TEST(BindingModels, DetailRows)
{
    // Nullable does not mean optional here: the keys for account, leverage and margin mode must be
    // present even when their value is null. For the instruments null is refused as well. A
    // leverage of 0 passes when received, although the same value is refused in a
    // BindingConfigInput.
    check_rows<BindingDetail>(
        detail_json(),
        {
            {"as sent", [](Json&) {}, "", ""},
            {"leverage 0 is the service's business", set("leverage_a", "0"), "", ""},
            {"listed fields still required", drop("name"), "name", "missing"},
            {"account_a_id missing", drop("account_a_id"), "account_a_id", "missing"},
            {"account_b_id missing", drop("account_b_id"), "account_b_id", "missing"},
            {"leverage_a missing", drop("leverage_a"), "leverage_a", "missing"},
            {"leverage_b missing", drop("leverage_b"), "leverage_b", "missing"},
            {"margin_mode_a missing", drop("margin_mode_a"), "margin_mode_a", "missing"},
            {"margin_mode_b missing", drop("margin_mode_b"), "margin_mode_b", "missing"},
            {"margin mode outside its set", set("margin_mode_a", "hedge"), "margin_mode_a", "enum"},
            {"instrument missing", drop("instrument_b_id"), "instrument_b_id", "missing"},
            {"instrument null", set("instrument_a_id", nullptr), "instrument_a_id", "type"},
            {"min order missing", drop("min_order_base_a"), "min_order_base_a", "missing"},
            {"receipt that is not text", set("mandate_receipts", {"r1", 5}), "mandate_receipts.1", "type"},
        });
}

TEST(BindingModels, DetailDefaultsAndOrder)
{
    const std::string text = detail_json().dump();
    const auto d = wire::parse<BindingDetail>(std::string_view(text));
    EXPECT_EQ(d.account_a_id, uuid(ACC_A));
    EXPECT_FALSE(d.account_b_id);
    EXPECT_EQ(d.margin_mode_a, MarginMode::isolated);
    // From here on the fields were absent from the JSON, so these are the defaults of the detail.
    // The decimals are compared as text to fix their written form too.
    EXPECT_EQ(d.leg_risk_timeout_sec, 0);
    EXPECT_EQ(d.entry_verify_sec.to_sci_string(), "0.3");
    EXPECT_EQ(d.min_exit_range_net.to_sci_string(), "0.003");
    EXPECT_FALSE(d.mandate_version);
    EXPECT_TRUE(d.mandate_receipts.isEmpty());

    // Every listed field first, in the listed order, then the detail's own.
    const Json written = wire::to_json(d);
    // Collects the keys in the order they were written. This needs a Json type that keeps
    // insertion order; with sorted keys "id" would not come first.
    std::vector<std::string> keys;
    for (const auto& item : written.items()) {
        keys.push_back(item.key());
    }
    // The last listed key is at index 15, so there are 16 listed keys, and 23 more make 39. A
    // field added to the detail changes the 23. One added to the list is counted by the schema,
    // but it can shift the fixed positions 15 and 16 below.
    ASSERT_EQ(keys.size(), BindingListView::schema().fields().size() + 23);
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys[15], "leg_b");
    EXPECT_EQ(keys[16], "account_a_id");
    EXPECT_EQ(keys.back(), "mandate_receipts");
    EXPECT_EQ(written["account_a_id"], "5d3f1a2b-0c4e-4f6a-8b9c-1d2e3f4a5b6c");
}

TEST(BindingModels, ManualTradeResultLegsAreUpperCase)
{
    // The params hold a nested object with an array in it, to show that their content is taken as
    // it comes, without a fixed shape.
    const Json leg = {{"leg", "A"},
                      {"exchange", "binance"},
                      {"symbol", "BTCUSDT"},
                      {"side", "buy"},
                      {"size_base", "0.010"},
                      {"placed", false},
                      {"code", "manual_below_min_order"},
                      {"params", {{"min", "0.02"}, {"extra", {{"x", {1, 2}}}}}}};
    // The same leg stands twice, so a row can change element 1 and leave element 0 valid, and the
    // index in the path tells them apart.
    const Json base = {{"binding_id", BID}, {"action", "open"}, {"legs", {leg, leg}}};
    check_rows<ManualTradeResult>(base, {
                                            {"as sent", [](Json&) {}, "", ""},
                                            {"side may be empty", set("legs.1.side", ""), "", ""},
                                            {"lower-case leg", set("legs.1.leg", "a"), "legs.1.leg", "enum"},
                                            {"side outside its set", set("legs.0.side", "hold"), "legs.0.side", "enum"},
                                            {"legs missing", drop("legs"), "legs", "missing"},
                                            {"action outside its set", set("action", "flip"), "action", "enum"},
                                        });
    const std::string text = base.dump();
    const auto r = wire::parse<ManualTradeResult>(std::string_view(text));
    // Neither key was sent, so both are 0. They are not worked out from the legs: total stays 0
    // although two legs follow.
    EXPECT_EQ(r.placed, 0);
    EXPECT_EQ(r.total, 0);
    ASSERT_EQ(r.legs.size(), 2);
    EXPECT_EQ(r.legs[0].side, TradeSide::buy);
    // The params are a sequence of pairs in the order sent, hence the access by position: "min" is
    // 0 and "extra" is 1. The values stay JSON and can be dumped again unchanged.
    ASSERT_EQ(r.legs[0].params.size(), 2u);
    EXPECT_EQ(r.legs[0].params[1].first, "extra");
    EXPECT_EQ(r.legs[0].params[1].second.dump(), R"({"x":[1,2]})");

    // An absent side and an empty one are both accepted. The value none is written as empty text,
    // so it can be read back.
    const auto bare = wire::parse<ManualLegResult>(std::string(R"({"leg":"B","exchange":"okx","symbol":"X"})"));
    EXPECT_EQ(bare.side, TradeSide::none);
    EXPECT_TRUE(bare.code.isEmpty());
    EXPECT_TRUE(bare.params.empty());
    EXPECT_EQ(wire::dump(bare.side), R"("")");
}

TEST(BindingModels, SmallRepliesRows)
{
    // The extra pair of braces around the lot makes lots an array with one object, which is what
    // the path "lots.0.ready" relies on.
    check_rows<MeasureReadiness>(Json{{"grid_mode", "sliding"},
                                      {"need", 30},
                                      {"lots", {{{"lot_base", "0.01"}, {"have", 12}, {"ready", false}}}}},
                                 {
                                     {"as sent", [](Json&) {}, "", ""},
                                     {"grid mode outside its set", set("grid_mode", "auto"), "grid_mode", "enum"},
                                     {"need missing", drop("need"), "need", "missing"},
                                     {"lot without ready", drop("lots.0.ready"), "lots.0.ready", "missing"},
                                 });
    // The defaults are independent of each other: ready is true although have is 0 and need is 30.
    const auto m = wire::parse<MeasureReadiness>(std::string(R"({"grid_mode":"manual","need":30})"));
    EXPECT_TRUE(m.ready);
    EXPECT_EQ(m.have, 0);
    EXPECT_FALSE(m.selected_lot_base);

    // The base has no message at all, so together with the null row this shows that absent and
    // null are both accepted.
    check_rows<CollectionResult>(Json{{"binding_id", BID}, {"collecting", true}},
                                 {
                                     {"as sent", [](Json&) {}, "", ""},
                                     {"null message", set("message", nullptr), "", ""},
                                     {"collecting missing", drop("collecting"), "collecting", "missing"},
                                 });
}

// ---- inputs ----------------------------------------------------------------------------------

BindingConfigInput config()
{
    // A valid input with only some fields set; the rest keep their defaults or stay empty. The
    // tests change copies of it, so it has to pass wire::checked as it is. The trailing zero in
    // "0.010" lets the written text show that digits are kept.
    BindingConfigInput c;
    c.name = "BTC Binance/Bybit";
    c.account_a_id = uuid(ACC_A);
    c.instrument_a_id = uuid(INS_A);
    c.instrument_b_id = uuid(INS_B);
    c.min_order_base_a = dec("0.001");
    c.min_order_base_b = dec("0.010");
    return c;
}

// Does no checking, so repeated, zero or negative lots can be built here and are refused only
// later by wire::checked.
QList<Decimal> lots(std::initializer_list<const char*> texts)
{
    QList<Decimal> out;
    for (const char* t : texts) {
        out.push_back(dec(t));
    }
    return out;
}

// Like the JSON rows, but the change works on the struct itself. Acceptance is told by the empty
// rule and not by the path, because a rule over several fields is reported with an empty path as
// well.
template <class M>
struct InputRow {
    const char* label;
    std::function<void(M&)> change;
    std::string path;
    std::string rule;  // empty: accepted
};

template <class M>
void check_inputs(const M& base, std::initializer_list<InputRow<M>> rows)
{
    for (const auto& row : rows) {
        // A fresh copy for each row, since a broken value left in the input would make the rows
        // after it fail too.
        M input = base;
        row.change(input);
        // The printed input goes along with the outcome, so it must not contain anything that has
        // to stay hidden; the test of the printed mandate covers that.
        expect_outcome(refusal([&] { wire::checked(input); }), row.label, row.path, row.rule, wire::printed(input));
    }
}

TEST(BindingInputs, ConfigIsWrittenWholeWithDefaultsAndNulls)
{
    // Empty optional fields are written as null and not left out. Reading the same type back
    // depends on it, because an absent account_a_id is refused.
    EXPECT_EQ(wire::dump(wire::checked(config())),
              R"({"name":"BTC Binance/Bybit","account_a_id":"5d3f1a2b-0c4e-4f6a-8b9c-1d2e3f4a5b6c",)"
              R"("account_b_id":null,"instrument_a_id":"11111111-2222-4333-8444-555555555555",)"
              R"("instrument_b_id":"66666666-7777-4888-8999-aaaaaaaaaaaa","entry_verify_sec":"0.3",)"
              R"("exit_verify_sec":"0.3","min_exit_range_net":"0.003","leverage_a":null,"leverage_b":null,)"
              R"("margin_mode_a":null,"margin_mode_b":null,"min_order_base_a":"0.001","min_order_base_b":"0.010",)"
              R"("measure_lot_base":null,"measure_lots_base":null,"position_limit_base_a":null,)"
              R"("position_limit_base_b":null,"mandate":null})");

    // Sets most of the fields that were null above, but only one side of leverage, margin mode and
    // position limit, so a mix-up of a and b would show in the text.
    BindingConfigInput full = config();
    full.leverage_a = dec("10");
    full.margin_mode_b = MarginMode::cross;
    // The notation may change even though the number does not: 0.0000001 is written as 1E-7. In
    // the fields below, 1E+2 stays as given and 2.500 keeps its zeros.
    full.measure_lot_base = dec("0.0000001");
    full.measure_lots_base = lots({"0.50", "1E+2"});
    full.position_limit_base_b = dec("2.500");
    // The mandate is text that happens to hold JSON, so its quotes are escaped in the body instead
    // of becoming a nested object.
    full.mandate = MandateInput{R"({"v":1})", "c2ln"};
    EXPECT_EQ(wire::dump(wire::checked(full)),
              R"({"name":"BTC Binance/Bybit","account_a_id":"5d3f1a2b-0c4e-4f6a-8b9c-1d2e3f4a5b6c",)"
              R"("account_b_id":null,"instrument_a_id":"11111111-2222-4333-8444-555555555555",)"
              R"("instrument_b_id":"66666666-7777-4888-8999-aaaaaaaaaaaa","entry_verify_sec":"0.3",)"
              R"("exit_verify_sec":"0.3","min_exit_range_net":"0.003","leverage_a":"10","leverage_b":null,)"
              R"("margin_mode_a":null,"margin_mode_b":"cross","min_order_base_a":"0.001","min_order_base_b":"0.010",)"
              R"("measure_lot_base":"1E-7","measure_lots_base":["0.50","1E+2"],"position_limit_base_a":null,)"
              R"("position_limit_base_b":"2.500","mandate":{"mandate":"{\"v\":1}","sig":"c2ln"}})");
}

TEST(BindingInputs, ConfigLimitsFailAtConstruction)
{
    // Eleven values, the last of which repeats 10, so the list breaks both the length limit and
    // uniqueness. Only the length may be reported.
    const char* eleven[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "10"};
    // Verify times and the exit range may be 0 (ge), while leverage, order sizes, lots and
    // position limits must be above it (gt); 0.000 counts as zero. Optional fields are held to
    // their limits only when set, so the defaults pass with most of them empty. An empty list of
    // lots is also accepted.
    check_inputs<BindingConfigInput>(
        config(),
        {
            {"defaults", [](auto&) {}, "", ""},
            {"a name of one blank", [](auto& c) { c.name = " "; }, "", ""},
            {"empty name", [](auto& c) { c.name.clear(); }, "name", "min_length"},
            {"verify time 0", [](auto& c) { c.entry_verify_sec = Decimal(0); }, "", ""},
            {"negative verify time", [](auto& c) { c.exit_verify_sec = dec("-0.1"); }, "exit_verify_sec", "ge"},
            {"negative exit range", [](auto& c) { c.min_exit_range_net = dec("-0.001"); }, "min_exit_range_net", "ge"},
            {"leverage 0", [](auto& c) { c.leverage_a = Decimal(0); }, "leverage_a", "gt"},
            {"min order 0", [](auto& c) { c.min_order_base_b = dec("0.000"); }, "min_order_base_b", "gt"},
            {"measure lot 0", [](auto& c) { c.measure_lot_base = Decimal(0); }, "measure_lot_base", "gt"},
            {"position limit 0", [](auto& c) { c.position_limit_base_a = Decimal(0); }, "position_limit_base_a", "gt"},
            {"no lots", [](auto& c) { c.measure_lots_base = QList<Decimal>{}; }, "", ""},
            {"ten distinct lots",
             [](auto& c) {
                 c.measure_lots_base = lots({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
             },
             "", ""},
            {"1 and 1.0 repeat",
             [](auto& c) {
                 c.measure_lots_base = lots({"1", "0.5", "1.0"});
             },
             "measure_lots_base", "measure_lots_unique"},
            {"a lot below 0 is reported before a repeat",
             [](auto& c) {
                 c.measure_lots_base = lots({"0.5", "0.5", "-1"});
             },
             "measure_lots_base", "measure_lots_positive"},
            {"a lot of 0", [](auto& c) { c.measure_lots_base = lots({"0"}); }, "measure_lots_base",
             "measure_lots_positive"},
            {"eleven lots fail the length first",
             [&](auto& c) {
                 // The optional list is empty in config(), so it needs a value before push_back
                 // can go through the arrow.
                 c.measure_lots_base = QList<Decimal>{};
                 for (const char* t : eleven) {
                     c.measure_lots_base->push_back(dec(t));
                 }
             },
             "measure_lots_base", "max_length"},
            {"mandate without signature",
             [](auto& c) {
                 // The limit belongs to the nested MandateInput, and its path is put behind the
                 // name of the outer field: "mandate.sig".
                 c.mandate = MandateInput{"m", ""};
             },
             "mandate.sig", "min_length"},
        });
}

TEST(BindingInputs, ConfigReadFromJsonNeedsTheNullableKeys)
{
    // Starts from the written form, which has the nullable keys in it as null. A dropped
    // account_a_id is therefore refused while a null account_b_id passes, and entry_verify_sec may
    // be absent because it has a default. In the last row the text "2" and the number 2.0 are
    // equal in value and count as a repeat.
    Json base = wire::to_json(config());
    check_rows<BindingConfigInput>(base, {
                                             {"as written", [](Json&) {}, "", ""},
                                             {"account_a_id missing", drop("account_a_id"), "account_a_id", "missing"},
                                             {"account_b_id null", set("account_b_id", nullptr), "", ""},
                                             {"defaults absent", drop("entry_verify_sec"), "", ""},
                                             {"repeat read back", set("measure_lots_base", {"2", 2.0}),
                                              "measure_lots_base", "measure_lots_unique"},
                                         });
}

TEST(BindingInputs, MandateLimitsAndHiddenPrintedForm)
{
    // Both texts have exactly the greatest length allowed, so adding a single character in a row
    // is enough to be refused: 16385 for the mandate, 257 for the signature.
    const MandateInput mandate{QString(16384, QChar('m')), QString(256, QChar('s'))};
    check_inputs<MandateInput>(mandate,
                               {
                                   {"at the limits", [](auto&) {}, "", ""},
                                   {"empty mandate", [](auto& m) { m.mandate.clear(); }, "mandate", "min_length"},
                                   {"mandate too long", [](auto& m) { m.mandate += 'm'; }, "mandate", "max_length"},
                                   {"signature too long", [](auto& m) { m.sig += 's'; }, "sig", "max_length"},
                               });

    // Uses distinctive texts, so that finding or not finding them in the output below is
    // conclusive.
    BindingConfigInput c = config();
    c.mandate = MandateInput{"{\"binding\":\"secret-mandate-body\"}", "c2juwjG7lFVeRLA2zDTu"};
    const std::string log = wire::printed(c);
    EXPECT_EQ(log.find("secret-mandate-body"), std::string::npos) << log;
    EXPECT_EQ(log.find("c2juwjG7lFVeRLA2zDTu"), std::string::npos) << log;
    // Shows that the printed form still has the other fields; without this an empty string would
    // pass the two checks above.
    EXPECT_NE(log.find("name='BTC Binance/Bybit'"), std::string::npos) << log;
    // The body sent to the service carries them whole.
    EXPECT_NE(wire::dump(c).find("secret-mandate-body"), std::string::npos);
}

TEST(BindingInputs, ManualTrade)
{
    // Scope and direction are left alone, so the first written text shows their defaults, "both"
    // and null. The size is an amount above zero for either action; the direction of the trade has
    // a field of its own.
    ManualTradeInput trade;
    trade.action = ManualAction::close;
    trade.size_base = dec("0.50");
    check_inputs<ManualTradeInput>(trade,
                                   {
                                       {"as built", [](auto&) {}, "", ""},
                                       {"size 0", [](auto& t) { t.size_base = Decimal(0); }, "size_base", "gt"},
                                       {"negative size", [](auto& t) { t.size_base = dec("-1"); }, "size_base", "gt"},
                                   });
    EXPECT_EQ(wire::dump(trade), R"({"action":"close","scope":"both","size_base":"0.50","direction":null})");
    trade.scope = ManualScope::b;
    trade.direction = Direction::a_short_b_long;
    EXPECT_EQ(wire::dump(trade), R"({"action":"close","scope":"b","size_base":"0.50","direction":"a_short_b_long"})");
}

TEST(BindingInputs, LevelRulesAfterTheFields)
{
    // Setting the lot is enough to make a level valid; everything else in the written text below
    // is a default.
    ManualLevelInput level;
    level.lot_base = dec("1");
    EXPECT_EQ(wire::dump(wire::checked(level)),
              R"({"side":"entry","spread_gross":"0","gross_on_chart":false,"lot_base":"1","level_limit_base":null,)"
              R"("requote_timeout_sec":1,"mode":"crossing","on_full":"keep","direction":null,"sliding":false,)"
              R"("range_from_entry":null})");
    // Field limits come first, then the rules that join several fields. A sliding level must be on
    // the exit side and must have a range_from_entry. Those rules belong to no single field, so
    // their path is empty and only the rule name tells them apart. A range on a fixed level is
    // allowed.
    check_inputs<ManualLevelInput>(
        level, {
                   {"a sliding exit level",
                    [](auto& l) {
                        l.sliding = true;
                        l.side = LevelSide::exit;
                        l.range_from_entry = dec("0.002");
                    },
                    "", ""},
                   {"a fixed level with a range", [](auto& l) { l.range_from_entry = dec("0.002"); }, "", ""},
                   {"requote 0", [](auto& l) { l.requote_timeout_sec = 0; }, "", ""},
                   {"sliding on the entry side",
                    [](auto& l) {
                        // The side stays at its default, entry. The range is filled in so that the
                        // side is the only thing wrong.
                        l.sliding = true;
                        l.range_from_entry = dec("0.002");
                    },
                    "", "sliding_exit_only"},
                   {"sliding without a range",
                    [](auto& l) {
                        // The reverse case: the side is right and only the range is absent.
                        l.sliding = true;
                        l.side = LevelSide::exit;
                    },
                    "", "sliding_needs_range"},
                   {"range 0 fails its own limit first",
                    [](auto& l) {
                        // A range of 0 is present, so the rule that needs one has nothing to
                        // object to; it is the field's own gt limit that refuses it.
                        l.sliding = true;
                        l.side = LevelSide::exit;
                        l.range_from_entry = Decimal(0);
                    },
                    "range_from_entry", "gt"},
                   {"lot 0", [](auto& l) { l.lot_base = Decimal(0); }, "lot_base", "gt"},
                   {"level limit 0", [](auto& l) { l.level_limit_base = Decimal(0); }, "level_limit_base", "gt"},
                   {"negative requote", [](auto& l) { l.requote_timeout_sec = -1; }, "requote_timeout_sec", "ge"},
               });
    // The rows worked on copies, so level is still valid here. Turning on sliding alone leaves the
    // side at entry and the range empty, which breaks both joint rules; the test asks only for a
    // refusal with a message, whichever comes first.
    ManualLevelInput sliding = level;
    sliding.sliding = true;
    const auto error = refusal([&] { wire::checked(sliding); });
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message().empty());
}

TEST(BindingInputs, BodiesTheClientWritesItself)
{
    // Both fields may stay empty, and the limits apply once a value is set. The period bounds are
    // inclusive: 2 and 600 pass, 1 and 601 do not.
    check_inputs<RangeViewUpdate>(RangeViewUpdate{},
                                  {
                                      {"both null", [](auto&) {}, "", ""},
                                      {"period 2", [](auto& r) { r.period = 2; }, "", ""},
                                      {"period 600", [](auto& r) { r.period = 600; }, "", ""},
                                      {"period 1", [](auto& r) { r.period = 1; }, "period", "ge"},
                                      {"period 601", [](auto& r) { r.period = 601; }, "period", "le"},
                                      {"lot 0", [](auto& r) { r.lot_base = Decimal(0); }, "lot_base", "gt"},
                                  });
    // Filled by position, so the values depend on the order in which the members are declared. Two
    // of them are 0 to show that zero is accepted for a verify time and for a timeout.
    check_inputs<LevelSettingsInput>(
        LevelSettingsInput{dec("0.3"), dec("0"), 0, 3},
        {
            {"zeros allowed", [](auto&) {}, "", ""},
            {"negative verify", [](auto& s) { s.entry_verify_sec = dec("-0.01"); }, "entry_verify_sec", "ge"},
            {"negative restore", [](auto& s) { s.exit_requote_timeout_sec = -1; }, "exit_requote_timeout_sec", "ge"},
        });
    // The empty direction is written as null beside the other two keys, in the order of the
    // fields.
    EXPECT_EQ(wire::dump(LevelArmInput{true, std::nullopt, LevelSide::exit}),
              R"({"armed":true,"direction":null,"side":"exit"})");
    // An absent armed is not read as false: a record with nothing but a side is refused.
    EXPECT_TRUE(refusal([] { wire::parse<LevelArmInput>(std::string(R"({"side":"exit"})")); }));
}

}  // namespace
}  // namespace qv::contracts::test
