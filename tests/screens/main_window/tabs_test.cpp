/*
 * Covers the tabs from their key, width and saving rules up to the widgets that show them. The
 * rules are called as plain functions; a TabPage holds one widget per slot and tracks the current
 * and previous slot; a TabDeck keeps a ShellTabBar and a QStackedWidget in step and signals the
 * current page. Whatever take() or remove() hands out belongs to the caller again, so the tests
 * delete it.
 */
#include "qv_term_desktop/screens/main_window/tabs_rules.h"
#include "qv_term_desktop/screens/main_window/tabs_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace qv;
using namespace qv::screens::main_window;

TEST(TabKeys, SmallestFreeNumberAndOnlyWellFormedFreeSavedKeys)
{
    EXPECT_EQ(next_tab_key({}), QStringLiteral("t1"));
    // The first gap is filled: with t1 and t3 taken the result is t2, not t4.
    EXPECT_EQ(next_tab_key({QStringLiteral("t1"), QStringLiteral("t3")}), QStringLiteral("t2"));
    const QSet<QString> used{QStringLiteral("t2")};
    // "t2" is well formed and fails because it is in `used`; the others fail on their form, such
    // as a zero, a leading zero, a trailing space or a capital letter.
    for (const char* bad : {"", "t0", "t01", "x1", "t", "t2", "t1 ", "T1", "t-1"}) {
        EXPECT_FALSE(valid_tab_key(QString::fromLatin1(bad), used)) << bad;
    }
    EXPECT_TRUE(valid_tab_key(QStringLiteral("t10"), used));
}

TEST(TabWidth, CapSharesTheWidthButNeverBelowTheMinimum)
{
    // Without a width or without tabs there is no cap, which also keeps a count of 0 out of the
    // division. Otherwise the share is rounded down, so 601 over 2 gives 300, and 300 over 10
    // would give 30 but is raised to the minimum.
    EXPECT_EQ(tab_width_cap(std::nullopt, 3), std::nullopt);
    EXPECT_EQ(tab_width_cap(600, 0), std::nullopt);
    EXPECT_EQ(tab_width_cap(600, 4), 150);
    EXPECT_EQ(tab_width_cap(601, 2), 300);
    EXPECT_EQ(tab_width_cap(300, 10), MIN_CAPPED_TAB_W);
}

TEST(SavedTabs, RoundTripAndMalformedEntriesAreSkipped)
{
    const QUuid sid = QUuid::createUuid();
    const QList<SavedTab> tabs{{QStringLiteral("t1"),
                                QStringLiteral("trade"),
                                {{QStringLiteral("screener"), std::nullopt}, {QStringLiteral("strategy"), sid}}},
                               {QStringLiteral("t2"), QStringLiteral("accounts"), {}}};
    const wire::Json json = tabs_to_json(tabs);
    ASSERT_EQ(json.size(), 1u) << "a tab with nothing to save is left out";
    // QUuid adds braces by default; the saved form leaves them out.
    EXPECT_EQ(json[0]["slots"][1]["sid"], sid.toString(QUuid::WithoutBraces).toStdString());
    EXPECT_EQ(tabs_from_json(json), tabs.mid(0, 1));

    // The number and the tab with empty slots are dropped. The last tab stays although its key is
    // no string, with an empty key instead; of its slots the bare string, the strategy with an
    // unreadable id and the accounts entry go, which leaves home.
    const auto parsed = tabs_from_json(wire::Json::parse(R"([
        1, {"slots": []}, {"key": 5, "slots": [{"kind": "home"}, "x", {"kind": "strategy", "sid": "nope"},
        {"kind": "accounts"}]}])"));
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_TRUE(parsed[0].key.isEmpty());
    EXPECT_EQ(parsed[0].entries, (QList<SavedSlot>{{QStringLiteral("home"), std::nullopt}}));
    EXPECT_TRUE(tabs_from_json(wire::Json::object()).isEmpty());
}

TEST(TabPageSlots, FallbackPrefersThePreviousSlot)
{
    TabPage page(QStringLiteral("t1"));
    auto* home = new QLabel;
    auto* screener = new QLabel;
    page.put(QStringLiteral("trade"), home);
    EXPECT_EQ(page.current_slot(), QStringLiteral("trade"));
    page.put(QStringLiteral("screener"), screener);
    EXPECT_EQ(page.current_slot(), QStringLiteral("trade")) << "a second screen does not take over";
    EXPECT_FALSE(page.show_slot(QStringLiteral("accounts")));
    ASSERT_TRUE(page.show_slot(QStringLiteral("screener")));
    EXPECT_EQ(page.previous_slot(), QStringLiteral("trade"));
    EXPECT_EQ(page.occupied(), (QStringList{QStringLiteral("screener"), QStringLiteral("trade")}));
    // Taking the current slot leaves none current. The page does not switch by itself; fallback()
    // just names the slot to show next.
    QWidget* taken = page.take(QStringLiteral("screener"));
    EXPECT_EQ(taken, screener);
    EXPECT_TRUE(page.current_slot().isEmpty());
    EXPECT_EQ(page.fallback(), QStringLiteral("trade"));
    delete taken;
}

TEST(TabDeckPages, RemovingMovesToTheLeftNeighbourAndRefusesTheLastTab)
{
    ShellTabBar bar;
    QStackedWidget stack;
    TabDeck deck(&bar, &stack);
    QSignalSpy changes(&deck, &TabDeck::current_changed);
    auto* a = new TabPage(QStringLiteral("t1"));
    auto* b = new TabPage(QStringLiteral("t2"));
    auto* c = new TabPage(QStringLiteral("t3"));
    deck.add(a, QStringLiteral("A"));
    EXPECT_EQ(changes.size(), 1) << "the first tab is reported as current at once";
    deck.add(b, QStringLiteral("B"));
    deck.add(c, QStringLiteral("C"));
    deck.focus(b);
    // Clears the signals from adding and focusing, so that the removal must account for exactly
    // one, with no stop at another page on the way.
    changes.clear();
    EXPECT_TRUE(deck.remove(b));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<TabPage*>(), a);
    EXPECT_EQ(deck.widgets(), (QList<TabPage*>{a, c}));
    EXPECT_TRUE(deck.remove(a));
    EXPECT_EQ(deck.current(), c) << "without a left neighbour the right one";
    // The last page is refused, and so is a page that has already left the deck.
    EXPECT_FALSE(deck.remove(c));
    EXPECT_FALSE(deck.remove(b));
    EXPECT_EQ(deck.count(), 1);
    delete a;
    delete b;
}

TEST(ShellTabBarWidth, TabsShrinkToTheAvailableWidth)
{
    ShellTabBar bar;
    for (int i = 0; i < 4; ++i) {
        bar.addTab(QStringLiteral("A rather long binding title %1").arg(i));
    }
    // Measured before any limit is set. The minimum with 100 keeps the check valid for fonts in
    // which the title is narrower than its share of 400 / 4.
    const int natural = bar.tabSizeHint(0).width();
    bar.set_available(400);
    EXPECT_EQ(bar.cap(), 100);
    EXPECT_EQ(bar.tabSizeHint(0).width(), std::min(natural, 100));
    // A negative width is taken as 0, so the share of 0 is raised to the minimum cap.
    bar.set_available(-5);
    EXPECT_EQ(bar.available(), 0);
    EXPECT_EQ(bar.tabSizeHint(0).width(), std::min(natural, MIN_CAPPED_TAB_W));
}
