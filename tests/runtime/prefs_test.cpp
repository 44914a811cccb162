/*
 * Checks how the desktop preferences are read from and written to prefs.json in a temporary user
 * folder. Tests either write JSON text and load it through the store, or save a struct and look at
 * the bytes on disk. Loading is forgiving in stages: a missing member takes its default, an
 * unlisted idle time falls back alone, and another invalid member resets the whole set.
 */
#include "qv_term_desktop/config/prefs.h"

#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

namespace qv::config {
namespace {

using qv::testkit::TempUserFolderTest;

class PrefsTest : public TempUserFolderTest {
protected:
    JsonStore store = prefs_store();
    // Goes through a real file, so parsing and validation run just as they do for saved
    // preferences.
    DesktopPrefs load_text(const QByteArray& text)
    {
        EXPECT_TRUE(user_folder.write("prefs.json", text));
        return load_prefs(store);
    }
};

TEST_F(PrefsTest, MissingMembersTakeDefaults)
{
    const DesktopPrefs p = load_text(R"({"language": "ru", "unknown": 5})");
    EXPECT_EQ(p.language, QStringLiteral("ru"));
    EXPECT_EQ(p.palette, QStringLiteral("ink"));
    EXPECT_EQ(p.lock_idle_minutes, 60);
    EXPECT_EQ(p.measure_lots_quote.size(), 5);
}

TEST_F(PrefsTest, OneBadMemberResetsEveryField)
{
    // Each entry spoils one member by range, type, unknown value or list length. The valid palette
    // "paper" sits beside it, so reading back the default "ink" proves that the good member was
    // dropped too.
    for (const char* bad : {R"("ui_scale": 75)", R"("ui_scale": 160)", R"("language": "de")",
                            R"("measure_lots_quote": ["1","2","3","4","5","6","7","8","9","10","11"])",
                            R"("notify_level_throttle_min": 0)", R"("liq_distance_pct": "0")",
                            R"("fullscreen": "yes")", R"("disarm_levels_after_sec": 4)"}) {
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
    // 45 is a number but not an offered choice, and "30" is refused for being a string; both give
    // 60, as null does. 120 and 5 are kept.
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
    EXPECT_TRUE(text.contains("\"measure_lots_quote\": [\n    \"20\",\n    \"40\",\n    \"70\",\n    \"100\",\n    \"150\"\n  ]"));
    EXPECT_TRUE(text.contains("\"account_settings_unsent\": 42"));
    // The idle time is the last member written, and no newline follows the closing brace.
    EXPECT_TRUE(text.endsWith("\"lock_idle_minutes\": 60\n}"));
    const DesktopPrefs back = load_prefs(store);
    EXPECT_EQ(back.account_settings_unsent, 42);
    // Comparing the dumps covers every written field, not just the one changed above.
    EXPECT_EQ(wire::dump(back), wire::dump(p));
}

TEST_F(PrefsTest, DecimalsWrittenAsNumbersAreRead)
{
    const DesktopPrefs p = load_text(R"({"liq_distance_pct": 2.50, "measure_lots_quote": [10, "12.5"]})");
    // 2.50 and 2.5 compare equal, so trailing zeros do not matter here.
    EXPECT_EQ(p.liq_distance_pct, wire::Decimal::from_string("2.5"));  // a number in a file is read by value
    ASSERT_EQ(p.measure_lots_quote.size(), 2);
    EXPECT_EQ(p.measure_lots_quote[1].to_sci_string(), "12.5");
}

TEST_F(PrefsTest, UnknownMembersDisappearAtTheNextSave)
{
    // The unknown member is ignored at load and has no field to live in, so saving rewrites the
    // file without it.
    const DesktopPrefs p = load_text(R"({"old_member": true})");
    save_prefs(store, p);
    EXPECT_FALSE(user_folder.read("prefs.json").contains("old_member"));
}

}  // namespace
}  // namespace qv::config
