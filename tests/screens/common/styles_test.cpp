/*
 * Checks how chart colours, view preferences and level styles are read from layout.json in the
 * user folder and merged back into it. The tests write the raw file, call the getters or savers,
 * then parse the file again and compare. A save puts the change into effect in memory and then
 * writes it; when the write fails it returns false, but the getters go on serving the new value
 * and a later successful save carries it to disk. Two things are shared by the calls: the file,
 * whose other keys have to survive, and the revision counter, which tests compare with a value
 * taken just beforehand.
 */
#include "qv_term_desktop/screens/common/chartstyle.h"
#include "qv_term_desktop/screens/common/levelstyle.h"

#include "support/testkit.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace chartstyle = qv::screens::common;
namespace levelstyle = qv::screens::common;
using qv::Swatch;
using qv::wire::Json;

namespace {

class ColourStyles : public qv::testkit::TempUserFolderTest {
protected:
    // Goes round the code under test and reads the file itself. Empty bytes become a default Json,
    // because parsing an empty text would throw.
    Json layout() const
    {
        const QByteArray bytes = user_folder.read(QStringLiteral("layout.json"));
        return bytes.isEmpty() ? Json() : Json::parse(bytes.toStdString());
    }
    // ASSERT_TRUE leaves this helper alone: a failed write marks the test as failed, but the
    // calling test still runs on.
    void write_layout(const char* json) const
    {
        ASSERT_TRUE(user_folder.write(QStringLiteral("layout.json"), QByteArray(json)));
    }
    // A folder in the way of the temporary file makes every write of "layout.json" fail.
    void block_writes() const { ASSERT_TRUE(QDir().mkpath(user_folder.file("layout.json.tmp"))); }
    // Has to run before a test expects a save to succeed again after block_writes().
    void unblock_writes() const { ASSERT_TRUE(QDir(user_folder.file("layout.json.tmp")).removeRecursively()); }

    // Given in upper case with braces, whereas LevelStylesPerSlot expects lower case without them,
    // so the slot text must come from formatting the id and not from copying this string.
    const QUuid binding = QUuid::fromString(QStringLiteral("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}"));
};

// Keys of other parts of the program that every write must leave exactly as they were.
constexpr const char* FOREIGN = R"({
  "geometry": "AdnQywADAAAAAAB",
  "tabs": [{"key": "t1", "slot": "screener"}, {"key": "t2", "slot": "trade"}],
  "curtains": {"t1": 0.25},
  "chart_style": {"candle": {"exit": {"down": {"color": "#112233", "alpha": 60}},
                              "entry": {"up": {"color": "#445566", "alpha": 70}}}}
})";

}  // namespace

TEST_F(ColourStyles, DefaultsWithoutAFile)
{
    // A role name that is neither "entry" nor "exit" gets the entry colour, as the third check
    // shows.
    EXPECT_EQ(qv::screens::common::line(u"entry"), (Swatch{QStringLiteral("#8b5cf6"), 100}));
    EXPECT_EQ(qv::screens::common::line(u"exit"), (Swatch{QStringLiteral("#ef4444"), 100}));
    EXPECT_EQ(qv::screens::common::line(u"other"), (Swatch{QStringLiteral("#8b5cf6"), 100}));
    const QString up = QStringLiteral("#00ff00");
    EXPECT_EQ(qv::screens::common::candle(u"exit", true, up), (Swatch{up, 100}));
    // The default alpha falls from 80 at step 1 to 30 at step 5; steps outside that range, here 6
    // and 0, get 50. The parity of the step picks the side, so both sides are visited: step 2 asks
    // for the upper one and expects 65, step 3 for the lower one and expects 50.
    const std::pair<int, int> bands[] = {{1, 80}, {2, 65}, {3, 50}, {4, 40}, {5, 30}, {6, 50}, {0, 50}};
    for (const auto& [step, alpha] : bands)
        EXPECT_EQ(qv::screens::common::band(step, step % 2 == 0, up), (Swatch{up, alpha})) << step;
    EXPECT_EQ(qv::screens::common::view(), qv::screens::common::ViewPrefs{});
    // Reading defaults must not create the file.
    EXPECT_FALSE(user_folder.exists(QStringLiteral("layout.json")));
}

TEST_F(ColourStyles, BrokenStoredValuesReadAsDefaults)
{
    // Each stored value is judged by itself. "nope" is no colour, so the entry line falls back to
    // its default; "#abc" widens to "#aabbcc" while its alpha of 3 is raised to 10; an alpha of
    // 500 is cut to 100. None of the three view values is accepted.
    write_layout(R"({"chart_style": {"line": {"entry": {"color": "nope"}, "exit": {"color": "#abc", "alpha": 3}},
                                    "band": {"2": {"upper": {"color": "#123456", "alpha": 500}}}},
                   "chart_view": {"tf": 7, "kind": "bars", "show": "all"}})");
    EXPECT_EQ(qv::screens::common::line(u"entry"), (Swatch{QStringLiteral("#8b5cf6"), 100}));
    EXPECT_EQ(qv::screens::common::line(u"exit"), (Swatch{QStringLiteral("#aabbcc"), 10}));
    EXPECT_EQ(qv::screens::common::band(2, true, QStringLiteral("#000000")), (Swatch{QStringLiteral("#123456"), 100}));
    // The lower side of band 2 has nothing stored, so it takes the caller's colour and the step's
    // default alpha of 65, unaffected by the upper side.
    EXPECT_EQ(qv::screens::common::band(2, false, QStringLiteral("#000000")), (Swatch{QStringLiteral("#000000"), 65}));
    EXPECT_EQ(qv::screens::common::view(), qv::screens::common::ViewPrefs{});
}

TEST_F(ColourStyles, ViewNormalisesCombinedWithoutLines)
{
    // "combined" holds with the "line" kind and turns into "both" with "candles". A bad member
    // does not spoil the others: "5" as a string gives a tf of 1, but "line" and "exit" are kept.
    // A section that is an array gives plain defaults.
    const struct {
        const char* stored;
        qv::screens::common::ViewPrefs expected;
    } cases[] = {
        {R"({"chart_view": {"tf": 15, "kind": "line", "show": "combined"}})", {15, "line", "combined"}},
        {R"({"chart_view": {"tf": 5, "kind": "candles", "show": "combined"}})", {5, "candles", "both"}},
        {R"({"chart_view": {"tf": "5", "kind": "line", "show": "exit"}})", {1, "line", "exit"}},
        {R"({"chart_view": [1, "line"]})", {}},
    };
    for (const auto& c : cases) {
        // A fresh folder per case: the module reads the file again when its path changes.
        qv::testkit::TempUserFolder folder;
        ASSERT_TRUE(folder.write(QStringLiteral("layout.json"), QByteArray(c.stored)));
        EXPECT_EQ(qv::screens::common::view(), c.expected) << c.stored;
    }

    // The folders of the loop are gone by now, so the save below lands in the fixture's own
    // folder, where layout() looks.
    const int before = qv::screens::common::revision();
    // The same rule applies on the way out: "combined" with "candles" is stored as "both", so the
    // file never receives the pair that reading would have to correct.
    ASSERT_TRUE(qv::screens::common::save_view({3, QStringLiteral("candles"), QStringLiteral("combined")}));
    EXPECT_EQ(layout()["chart_view"].dump(), R"({"tf":3,"kind":"candles","show":"both"})");
    EXPECT_EQ(qv::screens::common::revision(), before + 1);
}

TEST_F(ColourStyles, SavingOneColourKeepsEverythingElse)
{
    write_layout(FOREIGN);
    const Json before = layout();
    const int revision = qv::screens::common::revision();

    const Swatch rising{QStringLiteral("#0a0b0c"), 45};
    ASSERT_TRUE(qv::screens::common::save_candle(u"exit", true, rising));
    EXPECT_EQ(qv::screens::common::revision(), revision + 1);

    const Json after = layout();
    for (const char* key : {"geometry", "tabs", "curtains"}) EXPECT_EQ(after[key], before[key]) << key;
    const Json& exit = after["chart_style"]["candle"]["exit"];
    EXPECT_EQ(exit["up"].dump(), R"({"color":"#0a0b0c","alpha":45})");
    // The save merges at the depth of one colour: "down", next to the saved "up", and the whole
    // "entry" branch must come through unchanged.
    EXPECT_EQ(exit["down"], before["chart_style"]["candle"]["exit"]["down"]);
    EXPECT_EQ(after["chart_style"]["candle"]["entry"], before["chart_style"]["candle"]["entry"]);
    // The order of the file's keys is kept too.
    std::vector<std::string> keys;
    for (const auto& [key, value] : after.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"geometry", "tabs", "curtains", "chart_style"}));

    // White is the caller's fallback and must lose to a stored colour, both to the one just saved
    // and to the one that was in the file from the start.
    EXPECT_EQ(qv::screens::common::candle(u"exit", true, QStringLiteral("#ffffff")), rising);
    EXPECT_EQ(qv::screens::common::candle(u"exit", false, QStringLiteral("#ffffff")),
              (Swatch{QStringLiteral("#112233"), 60}));

    ASSERT_TRUE(qv::screens::common::save_line(u"entry", {QStringLiteral("#ffffff"), 20}));
    ASSERT_TRUE(qv::screens::common::save_band(4, false, {QStringLiteral("#000001"), 35}));
    // Candle, line and band saves add one each, which makes three since the value was taken.
    EXPECT_EQ(qv::screens::common::revision(), revision + 3);
    // The path is built from the arguments: step 4 becomes the key "4", and false for the upper
    // side becomes "lower".
    EXPECT_EQ(layout()["chart_style"]["band"]["4"]["lower"].dump(), R"({"color":"#000001","alpha":35})");
    EXPECT_EQ(layout()["tabs"], before["tabs"]);
}

TEST_F(ColourStyles, ChartStyleOverAnotherValueKind)
{
    // A section or a level on the path that is not an object is replaced, not crashed on.
    write_layout(R"({"chart_style": {"candle": {"entry": 5}}, "tabs": []})");
    // The 5 under "entry" gives way to an object that holds the new colour, while the empty "tabs"
    // array stays an array.
    ASSERT_TRUE(qv::screens::common::save_candle(u"entry", false, {QStringLiteral("#010203"), 50}));
    EXPECT_EQ(layout()["chart_style"].dump(), R"({"candle":{"entry":{"down":{"color":"#010203","alpha":50}}}})");
    EXPECT_EQ(layout()["tabs"], Json::array());
}

TEST_F(ColourStyles, FailedWriteKeepsTheChangeAndWritesItNextTime)
{
    write_layout(FOREIGN);
    // Kept as raw bytes, so that the comparison after the failed saves would also notice a mere
    // change of layout or key order.
    const QByteArray original = user_folder.read(QStringLiteral("layout.json"));
    block_writes();
    const int revision = qv::screens::common::revision();
    const Swatch line{QStringLiteral("#abcdef"), 55};
    // Both saves report failure, yet each still raises the revision by one, since the new value is
    // in effect.
    EXPECT_FALSE(qv::screens::common::save_line(u"exit", line));
    EXPECT_FALSE(qv::screens::common::save_view({10, QStringLiteral("line"), QStringLiteral("exit")}));
    // In effect for this run (live charts re-apply it) although the file is as it was.
    EXPECT_EQ(qv::screens::common::line(u"exit"), line);
    EXPECT_EQ(qv::screens::common::view().tf, 10);
    EXPECT_EQ(qv::screens::common::revision(), revision + 2);
    EXPECT_EQ(user_folder.read(QStringLiteral("layout.json")), original);

    unblock_writes();
    // Only a band is saved here, but the line and the view left over from the failed saves must
    // reach the file with it.
    ASSERT_TRUE(qv::screens::common::save_band(1, true, {QStringLiteral("#101010"), 80}));
    const Json after = layout();
    EXPECT_EQ(after["chart_style"]["line"]["exit"].dump(), R"({"color":"#abcdef","alpha":55})");
    EXPECT_EQ(after["chart_view"].dump(), R"({"tf":10,"kind":"line","show":"exit"})");
    EXPECT_EQ(after["tabs"], Json::parse(FOREIGN)["tabs"]);
}

TEST_F(ColourStyles, LevelStylesPerSlot)
{
    write_layout(FOREIGN);
    const QUuid other = QUuid::createUuid();
    const QString fallback = QStringLiteral("#3b82f6");
    // The key is made of the binding id, the role and the level number, joined by colons.
    EXPECT_EQ(qv::screens::common::slot(binding, QStringLiteral("entry"), 2),
              QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427:entry:2"));

    // Two bindings are used so that the removals further down can show that they touch one
    // binding's entries and leave the other's.
    ASSERT_TRUE(qv::screens::common::save(binding, QStringLiteral("entry"), 2, Swatch{QStringLiteral("#ff0000"), 30}));
    ASSERT_TRUE(qv::screens::common::save(other, QStringLiteral("exit"), 0, Swatch{QStringLiteral("#00ff00"), 90}));
    ASSERT_TRUE(qv::screens::common::save_collapsed(binding, QStringLiteral("exit"), 1, true));
    ASSERT_TRUE(qv::screens::common::save_collapsed(other, QStringLiteral("exit"), 1, true));

    EXPECT_EQ(qv::screens::common::resolve(binding, QStringLiteral("entry"), 2, fallback),
              (Swatch{QStringLiteral("#ff0000"), 30}));
    // Level 3 has no style of its own: the neighbour's is not borrowed, and the fallback colour
    // comes back at alpha 100.
    EXPECT_EQ(qv::screens::common::resolve(binding, QStringLiteral("entry"), 3, fallback), (Swatch{fallback, 100}));
    EXPECT_TRUE(qv::screens::common::collapsed(binding, QStringLiteral("exit"), 1));

    // Saving nullopt deletes the style, and saving false deletes the flag instead of storing
    // false. That is why each section goes from two entries to one.
    ASSERT_TRUE(qv::screens::common::save(binding, QStringLiteral("entry"), 2, std::nullopt));
    ASSERT_TRUE(qv::screens::common::save_collapsed(binding, QStringLiteral("exit"), 1, false));
    EXPECT_FALSE(qv::screens::common::override(binding, QStringLiteral("entry"), 2).has_value());
    EXPECT_FALSE(qv::screens::common::collapsed(binding, QStringLiteral("exit"), 1));

    const Json after = layout();
    EXPECT_EQ(after["level_style"].size(), 1u);  // the other binding's entry stays
    EXPECT_EQ(after["level_collapsed"].size(), 1u);
    for (const char* key : {"geometry", "tabs", "curtains", "chart_style"})
        EXPECT_EQ(after[key], Json::parse(FOREIGN)[key]) << key;
}

TEST_F(ColourStyles, LevelFlagsOtherThanTrueReadAsExpanded)
{
    const QString id = qv::screens::common::slot(binding, QStringLiteral("entry"), 0);
    // One arg() call fills both places marked %1. The pointer from constData() is good until the
    // end of this statement, which covers the call. The number 1 is not the boolean true, so the
    // level reads as expanded, and a style without a valid colour counts as no override.
    write_layout(QStringLiteral(R"({"level_collapsed": {"%1": 1}, "level_style": {"%1": {"color": "x"}}})")
                     .arg(id)
                     .toUtf8()
                     .constData());
    EXPECT_FALSE(qv::screens::common::collapsed(binding, QStringLiteral("entry"), 0));
    EXPECT_FALSE(qv::screens::common::override(binding, QStringLiteral("entry"), 0).has_value());
}

TEST_F(ColourStyles, WithoutABindingNothingIsReadOrWritten)
{
    // An empty optional and a null QUuid both mean that there is no binding. The saves then return
    // true, as having nothing to write is not a failure, and the slot text is empty.
    for (const std::optional<QUuid>& none : {std::optional<QUuid>(), std::optional<QUuid>(QUuid())}) {
        EXPECT_TRUE(qv::screens::common::slot(none, QStringLiteral("entry"), 0).isEmpty());
        EXPECT_TRUE(qv::screens::common::save(none, QStringLiteral("entry"), 0, Swatch{QStringLiteral("#ffffff"), 50}));
        EXPECT_TRUE(qv::screens::common::save_collapsed(none, QStringLiteral("entry"), 0, true));
        EXPECT_FALSE(qv::screens::common::collapsed(none, QStringLiteral("entry"), 0));
        EXPECT_EQ(qv::screens::common::resolve(none, QStringLiteral("entry"), 0, QStringLiteral("#eab308")),
                  (Swatch{QStringLiteral("#eab308"), 100}));
    }
    EXPECT_FALSE(user_folder.exists(QStringLiteral("layout.json")));
}

TEST_F(ColourStyles, FailedLevelWriteStaysInEffect)
{
    write_layout(FOREIGN);
    block_writes();
    const Swatch red{QStringLiteral("#ff0000"), 40};
    EXPECT_FALSE(qv::screens::common::save(binding, QStringLiteral("exit"), 4, red));
    EXPECT_FALSE(qv::screens::common::save_collapsed(binding, QStringLiteral("exit"), 4, true));
    // The getters answer from memory here, as the check on the file below finds no "level_style"
    // in it.
    EXPECT_EQ(qv::screens::common::override(binding, QStringLiteral("exit"), 4), red);
    EXPECT_TRUE(qv::screens::common::collapsed(binding, QStringLiteral("exit"), 4));
    EXPECT_FALSE(layout().contains("level_style"));

    unblock_writes();
    // Saving level 5 also writes what is pending for level 4, hence two styles and one collapsed
    // flag in the file.
    ASSERT_TRUE(qv::screens::common::save(binding, QStringLiteral("exit"), 5, red));
    const Json after = layout();
    EXPECT_EQ(after["level_style"].size(), 2u);
    EXPECT_EQ(after["level_collapsed"].size(), 1u);
}
