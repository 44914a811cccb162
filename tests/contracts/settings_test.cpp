/*
 * Pins the JSON contract of the profile settings: what a received record turns into, what is
 * written back, and which values are refused. Received text goes through read() or the row table,
 * while settings built in code go through wire::checked, which has to refuse bad values just as
 * parsing does. A refusal is matched by the path of the field and the name of the rule, so both
 * strings belong to the contract. Each test builds its own JSON or view, so their order does not
 * matter.
 */
#include "qv_term_contracts/settings.h"

#include "contracts/contract_cases.h"

#include <gtest/gtest.h>

namespace qv::contracts::test {
namespace {

ProfileSettingsView read(std::string_view json)
{
    return wire::parse<ProfileSettingsView>(json);
}

// The two keys have opposite senses, so a keep value of false means disarm is true. The older key
// counts only if the newer one is absent and the value is a boolean; otherwise the default, false,
// stays.
TEST(ProfileSettings, OlderExitKeyIsReadAsTheNegation)
{
    struct Case {
        const char* json;
        bool disarm;
    };
    // In the row that has the older key twice, the later null decides. Had the first value
    // counted, its false would have been negated to true.
    const Case cases[] = {
        {R"({"keep_levels_after_exit":true})", false},
        {R"({"keep_levels_after_exit":false})", true},
        // Both keys: the older one is ignored, wherever it stands.
        {R"({"keep_levels_after_exit":false,"disarm_levels_on_exit":false})", false},
        {R"({"disarm_levels_on_exit":true,"keep_levels_after_exit":true})", true},
        // Not a boolean: an ignored key, not a refusal.
        {R"({"keep_levels_after_exit":"no"})", false},
        {R"({"keep_levels_after_exit":0})", false},
        {R"({"keep_levels_after_exit":false,"keep_levels_after_exit":null})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.json).disarm_levels_on_exit, c.disarm) << c.json;
    }
    // Also for every record of a list, with the rest of the record read as usual.
    const auto list = wire::parse<QList<ProfileSettingsView>>(std::string_view(
        R"([{"keep_levels_after_exit":false,"liq_distance_pct":"7.50"},{"keep_levels_after_exit":true}])"));
    // Stops the test on a wrong size, because the lines below index both elements.
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].disarm_levels_on_exit);
    // Compared as text, so the trailing zero of 7.50 is covered too.
    EXPECT_EQ(list[0].liq_distance_pct.to_sci_string(), "7.50");
    EXPECT_FALSE(list[1].disarm_levels_on_exit);
}

TEST(ProfileSettings, WrittenWithEveryFieldAndTheDerivedKeyLast)
{
    // The exact text fixes the key order and the quoting along with the defaults: decimals are
    // JSON strings, whole numbers are not.
    EXPECT_EQ(wire::dump(ProfileSettingsView{}),
              R"({"disarm_levels_on_exit":false,"disarm_levels_after_sec":60,"notify_level_telegram":false,)"
              R"("notify_liq_telegram":false,"notify_liq_done_telegram":false,"liq_distance_pct":"10",)"
              R"("notify_level_throttle_min":1,"notify_liq_throttle_min":5,"notify_commission_telegram":false,)"
              R"("commission_low_usd":"5","measure_lots_quote":["20","40","70","100","150"],)"
              R"("keep_levels_after_exit":true})");
    ProfileSettingsView view;
    view.disarm_levels_on_exit = true;
    view.commission_low_usd = wire::Decimal::from_string("2.50");
    const Json written = wire::to_json(view);
    // Nothing sets the older key in the view. It follows disarm_levels_on_exit, so true there is
    // written as false here.
    EXPECT_EQ(written["keep_levels_after_exit"], false);
    EXPECT_EQ(written["commission_low_usd"], "2.50");
    // What is written reads back as the same settings.
    const auto again = read(written.dump());
    EXPECT_TRUE(again.disarm_levels_on_exit);
    EXPECT_EQ(again.commission_low_usd.to_sci_string(), "2.50");
}

TEST(ProfileSettings, LimitsHoldForReceivedRecords)
{
    // The base is an empty object, so a row exercises its own key while the rest keep their
    // defaults. Limits named ge and le include the bound: 5 and 86400 pass, 4 and 86401 do not.
    // With gt the bound itself fails, as a distance of 0 shows. A bad element adds its index to
    // the path ("many" is element 1), while a rule over the whole list names only the list.
    check_rows<ProfileSettingsView>(
        Json::object(),
        {
            {"all defaults", [](Json&) {}, "", ""},
            {"unknown key", set("theme", "dark"), "", ""},
            {"disarm delay at its floor", set("disarm_levels_after_sec", 5), "", ""},
            {"disarm delay at its ceiling", set("disarm_levels_after_sec", 86400), "", ""},
            {"disarm delay 4", set("disarm_levels_after_sec", 4), "disarm_levels_after_sec", "ge"},
            {"disarm delay above a day", set("disarm_levels_after_sec", 86401), "disarm_levels_after_sec", "le"},
            {"level throttle 0", set("notify_level_throttle_min", 0), "notify_level_throttle_min", "ge"},
            {"level throttle 61", set("notify_level_throttle_min", 61), "notify_level_throttle_min", "le"},
            {"liquidation throttle 61", set("notify_liq_throttle_min", 61), "notify_liq_throttle_min", "le"},
            {"throttle as text", set("notify_liq_throttle_min", "5"), "notify_liq_throttle_min", "type"},
            {"liquidation distance 0", set("liq_distance_pct", "0"), "liq_distance_pct", "gt"},
            {"commission floor negative", set("commission_low_usd", -1), "commission_low_usd", "gt"},
            {"flag as text", set("notify_liq_telegram", "true"), "notify_liq_telegram", "type"},
            {"no lots", set("measure_lots_quote", Json::array()), "", ""},
            {"repeated lot", set("measure_lots_quote", {"20", "20.0"}), "measure_lots_quote", "measure_lots_unique"},
            // Above zero is checked over the whole list before repetition.
            {"zero and a repeat", set("measure_lots_quote", {"5", "5", "0"}), "measure_lots_quote",
             "measure_lots_positive"},
            {"negative lot", set("measure_lots_quote", {"-1"}), "measure_lots_quote", "measure_lots_positive"},
            {"eleven lots", set("measure_lots_quote", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), "measure_lots_quote",
             "max_length"},
            {"lot not a number", set("measure_lots_quote", {"20", "many"}), "measure_lots_quote.1", "decimal"},
        });
}

TEST(ProfileSettings, BuiltSettingsAreCheckedToo)
{
    ProfileSettingsView view;
    // 100 and 1E+2 are one number in two notations, so the pair counts as a repeat.
    view.measure_lots_quote = {wire::Decimal(100), wire::Decimal::from_string("1E+2")};
    auto error = refusal([&] { wire::checked(view); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rule(), "measure_lots_unique");
    // Back to the defaults, since the repeated lots would otherwise stay in the view and the
    // acceptance at the end could not hold.
    view = ProfileSettingsView{};
    view.notify_level_throttle_min = THROTTLE_MAX_MINUTES + 1;
    error = refusal([&] { wire::checked(view); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), "notify_level_throttle_min");
    // Replaces the refused throttle and puts both fields exactly on their lower bounds, which are
    // allowed.
    view.notify_level_throttle_min = THROTTLE_MIN_MINUTES;
    view.disarm_levels_after_sec = DISARM_MIN_SECONDS;
    EXPECT_FALSE(refusal([&] { wire::checked(view); }));
}

}  // namespace
}  // namespace qv::contracts::test
