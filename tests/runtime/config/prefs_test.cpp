/*
 * Checks how desktop preferences are read from and written to prefs.json, and how the account's
 * share of them is taken out and merged back. The fixture puts raw JSON text into a temporary user
 * folder and loads it through the store, so a case sees what a real file would give. Reading has
 * two grades of strictness: most bad members reset the whole file, while a bad lock_idle_minutes
 * falls back alone. The AccountSettings cases work on DesktopPrefs values and touch no file.
 */
#include "qv_term_desktop/runtime/config/prefs.h"

#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

namespace qv::config {
namespace {

using qv::testkit::TempUserFolderTest;

class PrefsTest : public TempUserFolderTest {
protected:
    JsonStore store = prefs_store();
    // Uses EXPECT because ASSERT macros cannot be used in a function that returns a value; after a
    // failed write the load still runs.
    DesktopPrefs load_text(const QByteArray& text)
    {
        EXPECT_TRUE(user_folder.write("prefs.json", text));
        return load_prefs(store);
    }
};

TEST_F(PrefsTest, MissingMembersTakeDefaults)
{
    // The unknown member is no error: it does not trigger the full reset, so language keeps the
    // file's "ru".
    const DesktopPrefs p = load_text(R"({"language": "ru", "unknown": 5})");
    EXPECT_EQ(p.language, QStringLiteral("ru"));
    EXPECT_EQ(p.palette, QStringLiteral("ink"));
    EXPECT_EQ(p.lock_idle_minutes, 60);
    EXPECT_EQ(p.measure_lots_quote.size(), 5);
}

TEST_F(PrefsTest, OneBadMemberResetsEveryField)
{
    // The valid palette "paper" comes first in each text, so reading back "ink" shows that one bad
    // member dropped the good one too.
    for (const char* bad : {R"("ui_scale": 75)", R"("ui_scale": 160)", R"("language": "de")",
                            R"("measure_lots_quote": ["1","2","3","4","5","6","7","8","9","10","11"])",
                            R"("notify_level_throttle_min": 0)", R"("liq_distance_pct": "0")", R"("fullscreen": "yes")",
                            R"("disarm_levels_after_sec": 4)"}) {
        const DesktopPrefs p = load_text(QByteArray(R"({"palette": "paper", )") + bad + "}");
        EXPECT_EQ(p.palette, QStringLiteral("ink")) << bad;
    }
}

TEST_F(PrefsTest, IdleTimeOutsideTheOfferedOnesReadsAsDefault)
{
    struct Case {
        const char* value;
        std::int64_t expected;
    };
    // 45 is a number but not an offered one, "30" in quotes is a string and null is no number: all
    // three read as 60, while 120 and 5 pass.
    for (const Case& c : {Case{"45", 60}, Case{"\"30\"", 60}, Case{"null", 60}, Case{"120", 120}, Case{"5", 5}}) {
        const DesktopPrefs p = load_text(QByteArray(R"({"palette": "paper", "lock_idle_minutes": )") + c.value + "}");
        EXPECT_EQ(p.lock_idle_minutes, c.expected) << c.value;
        EXPECT_EQ(p.palette, QStringLiteral("paper")) << c.value;  // the rest is kept
    }
}

TEST_F(PrefsTest, SaveWritesEveryFieldDecimalsAsStrings)
{
    DesktopPrefs p;
    p.account_settings_unsent = 42;
    save_prefs(store, p);
    const QByteArray text = user_folder.read("prefs.json");
    EXPECT_TRUE(text.contains("\"liq_distance_pct\": \"10\""));
    EXPECT_TRUE(text.contains(
        "\"measure_lots_quote\": [\n    \"20\",\n    \"40\",\n    \"70\",\n    \"100\",\n    \"150\"\n  ]"));
    EXPECT_TRUE(text.contains("\"account_settings_unsent\": 42"));
    // Pins the end of the file: lock_idle_minutes comes last and no newline follows the closing
    // brace.
    EXPECT_TRUE(text.endsWith("\"lock_idle_minutes\": 60\n}"));
    const DesktopPrefs back = load_prefs(store);
    EXPECT_EQ(back.account_settings_unsent, 42);
    // Comparing the dumps covers the written fields at once, without naming them here.
    EXPECT_EQ(wire::dump(back), wire::dump(p));
}

TEST_F(PrefsTest, DecimalsWrittenAsNumbersAreRead)
{
    const DesktopPrefs p = load_text(R"({"liq_distance_pct": 2.50, "measure_lots_quote": [10, "12.5"]})");
    EXPECT_EQ(p.liq_distance_pct, wire::Decimal::from_string("2.5"));  // a number in a file is read by value
    ASSERT_EQ(p.measure_lots_quote.size(), 2);
    EXPECT_EQ(p.measure_lots_quote[1].to_sci_string(), "12.5");
}

TEST_F(PrefsTest, UnknownMembersDisappearAtTheNextSave)
{
    // The load keeps nothing of old_member, so the save, which writes from p, has nothing to carry
    // over.
    const DesktopPrefs p = load_text(R"({"old_member": true})");
    save_prefs(store, p);
    EXPECT_FALSE(user_folder.read("prefs.json").contains("old_member"));
}

TEST(AccountSettings, BuildFromAndMergeIntoPrefs)
{
    DesktopPrefs p;
    p.language = QStringLiteral("ru");
    p.palette = QStringLiteral("paper");
    p.notify_level_telegram = true;
    // Set so that the merge below can be seen clearing it.
    p.account_settings_unsent = 7;
    const auto acc = account_settings_of(p);
    EXPECT_TRUE(acc.notify_level_telegram);
    EXPECT_EQ(acc.measure_lots_quote, p.measure_lots_quote);

    auto remote = acc;
    remote.notify_level_telegram = false;
    remote.disarm_levels_after_sec = 120;
    remote.measure_lots_quote = {wire::Decimal(5)};
    const DesktopPrefs merged = apply_account_settings(p, remote);
    EXPECT_FALSE(merged.notify_level_telegram);
    EXPECT_EQ(merged.disarm_levels_after_sec, 120);
    EXPECT_EQ(merged.measure_lots_quote.size(), 1);
    EXPECT_EQ(merged.language, QStringLiteral("ru"));
    EXPECT_EQ(merged.palette, QStringLiteral("paper"));
    EXPECT_FALSE(merged.account_settings_unsent.has_value());
}

TEST(AccountSettings, RefusesLotsTheServiceWouldRefuse)
{
    // Duplicates are found by value, not by spelling: 20 and "20.0" are the same lot. A lot of
    // zero is refused too.
    for (const QList<wire::Decimal>& lots :
         {QList<wire::Decimal>{wire::Decimal(20), wire::Decimal(20)},
          QList<wire::Decimal>{wire::Decimal(20), wire::Decimal::from_string("20.0")},
          QList<wire::Decimal>{wire::Decimal(0)}}) {
        DesktopPrefs p;
        p.measure_lots_quote = lots;
        EXPECT_THROW(account_settings_of(p), wire::ValidationError);
    }
}

}  // namespace
}  // namespace qv::config
