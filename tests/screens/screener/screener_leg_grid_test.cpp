/*
 * Drives the leg filter grid through key presses and clicks in an active window and checks the
 * requests it hands to its on_request hook. The fixture fills the grid from a template and
 * collects the hook's calls in sent; a test then edits a field and compares key and JSON body.
 * Text edits wait for a quiet time or for the end of editing, while picks go at once. The
 * catalogue comes later through set_context, so the grid is seen before and after it.
 */
#include "qv_term_desktop/screens/screener/screener_leg_grid_view.h"

#include "qv_term_desktop/kit/widgets/popup_list.h"
#include "qv_term_desktop/screens/screener/screener_fields_view.h"
#include "screens/screener/screener_fixture.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace qv::screens::screener {
namespace {

using namespace test;
using wire::Json;

struct Sent {
    QString key;
    FilterRequest request;
};

Catalog catalog()
{
    Catalog c;
    // The code is what ties an entry to core(), where code is the only name set: OKX becomes okx
    // in both. Bybit has no spot market here, so the cex_spot list must leave it out.
    auto exchange = [](std::int64_t id, const char* name, bool spot) {
        qv::screener::ExchangeInfo e;
        e.id = id;
        e.name = QString::fromLatin1(name);
        e.code = e.name->toLower();
        e.perp = true;
        e.spot = spot;
        return e;
    };
    c.exchanges = {exchange(1, "OKX", true), exchange(2, "Bybit", false), exchange(3, "Gate", true)};
    c.quotes = {{1, QStringLiteral("USDT"), true, false},
                {2, QStringLiteral("USDC"), true, false},
                {3, QStringLiteral("BTC"), false, true}};
    return c;
}

// Gate is not among them, so for cex_spot the tradable set is OKX alone: Bybit is copied from OKX
// with spot on, but the catalogue has no spot for it.
CoreExchanges core()
{
    contracts::ExchangeView okx;
    okx.code = QStringLiteral("okx");
    okx.enabled = true;
    okx.perp = true;
    okx.spot = true;
    contracts::ExchangeView bybit = okx;
    bybit.code = QStringLiteral("bybit");
    return {okx, bybit};
}

class LegGridTest : public ::testing::Test {
protected:
    LegGridTest()
    {
        // Created by the first test and never deleted, so the folder stays for the later tests of
        // the process.
        static auto* folder = new testkit::TempUserFolder;
        (void)folder;
        grid.on_request = [this](const QString& key, const FilterRequest& request) { sent.push_back({key, request}); };
        grid.resize(1100, 300);
        grid.show();
        // Focus events reach a field only in an active window, and the end of editing depends on
        // them.
        QApplication::setActiveWindow(&grid);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&grid));
        TemplateDetail tpl;
        tpl.exchanges = {{QStringLiteral("cex_perp"), {3, 1}}};
        qv::screener::VolumeFilter v;
        v.market_type = QStringLiteral("cex_spot");
        v.range = qv::screener::Range{dec("2500"), std::nullopt};
        tpl.volume = {v};
        // The first filter has no limit and the second has 10; the minutes fields show the 10.
        qv::screener::FreshnessFilter empty;
        qv::screener::FreshnessFilter ten;
        ten.max_minutes = 10;
        tpl.freshness = {empty, ten};
        // Filling comes after the hook is set; otherwise a request sent by the fill would go
        // unnoticed.
        grid.set_template(tpl);
    }
    // Columns run cex_perp, cex_spot, dex_perp, dex_spot.
    const LegFilterGrid::Column& column(int i) { return grid.columns()[std::size_t(i)]; }

    LegFilterGrid grid;
    std::vector<Sent> sent;
};

TEST_F(LegGridTest, TemplateFillsTheFieldsWithoutSendingAnything)
{
    EXPECT_EQ(grid.exchange_ids().value(QStringLiteral("cex_perp")), QList<std::int64_t>({1, 3}));
    EXPECT_EQ(column(1).volume_min->text(), QStringLiteral("2500"));
    EXPECT_EQ(column(1).volume_max->text(), QString());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(column(i).minutes->text(), QStringLiteral("10"));
    }
    EXPECT_EQ(column(0).exchanges->text(), QStringLiteral("2 exchanges selected"));
    EXPECT_EQ(column(0).quotes->text(), QStringLiteral("0 quotes selected")) << "no catalogue yet";
    grid.set_context(catalog(), core());
    // The template names no quotes, which counts as all of them: 3 once the catalogue is known.
    EXPECT_EQ(column(0).quotes->text(), QStringLiteral("3 quotes selected"));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(grid.has_pending());
}

TEST_F(LegGridTest, MinutesAreSharedAndAnUnusableValueSendsNothing)
{
    PresetField* dex_spot = column(3).minutes;
    dex_spot->setFocus();
    // Selecting first replaces the 10; otherwise the 0 would be added to it.
    dex_spot->selectAll();
    QTest::keyClicks(dex_spot, QStringLiteral("0"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(column(i).minutes->text(), QStringLiteral("0"));
        EXPECT_TRUE(column(i).minutes->property("error").toBool());
    }
    EXPECT_FALSE(grid.has_pending());
    QTest::keyClick(dex_spot, Qt::Key_Backspace);
    QTest::keyClicks(dex_spot, QStringLiteral("12"));
    EXPECT_EQ(column(0).minutes->text(), QStringLiteral("12"));
    EXPECT_FALSE(column(0).minutes->property("error").toBool());
    EXPECT_TRUE(sent.empty()) << "waits for quiet";
    QTRY_COMPARE(sent.size(), std::size_t(1));
    // The key has no market part because the limit is shared: typing 1 and then 2 in one column
    // ends in a single request for 12.
    EXPECT_EQ(sent[0].key, QStringLiteral("freshness"));
    EXPECT_EQ(sent[0].request.body, (Json{{"max_minutes", 12}}));
}

TEST_F(LegGridTest, VolumeGoesAtOnceOnEnterAndEscapeDropsTheEdit)
{
    PresetField* from = column(0).volume_min;
    PresetField* to = column(0).volume_max;
    to->setFocus();
    QTest::keyClicks(to, QStringLiteral("1000"));
    from->setFocus();
    QTest::keyClicks(from, QStringLiteral("5000"));
    QTest::keyClick(from, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u) << "the end of editing sends at once";
    EXPECT_EQ(sent[0].key, QStringLiteral("volume:cex_perp"));
    // The bounds were typed the wrong way round, 5000 to 1000, and go out in order as min 1000 and
    // max 5000.
    EXPECT_EQ(sent[0].request.body, (Json{{"market_types", {"cex_perp"}}, {"min", "1000"}, {"max", "5000"}}));

    PresetField* spot_from = column(1).volume_min;
    spot_from->setFocus();
    QTest::keyClicks(spot_from, QStringLiteral("9"));
    EXPECT_TRUE(grid.has_pending());
    QTest::keyClick(spot_from, Qt::Key_Escape);
    EXPECT_EQ(spot_from->text(), QStringLiteral("2500"));
    EXPECT_FALSE(grid.has_pending());
    // Waiting past the delay shows that the dropped edit has no timer left to send it.
    QTest::qWait(DELAY_MS + 100);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(LegGridTest, ExchangeAndQuotePicksAreSentAtOnce)
{
    // Without a catalogue the list offers only its two choice rows, and trading picks nothing.
    widgets::PopupList* list = column(0).exchanges->open();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 2);
    EXPECT_FALSE(list->rows()[1]->checked());
    list->rows()[1]->click_check();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.body, (Json{{"market_type", "cex_perp"}, {"exchange_ids", Json::array()}}));
    list->close();

    grid.set_context(catalog(), core());
    sent.clear();
    list = column(1).exchanges->open();  // cex_spot: OKX and Gate are offered, OKX is tradable
    ASSERT_EQ(list->rows().size(), 4);
    list->rows()[1]->click_check();
    EXPECT_EQ(sent.back().request.body, (Json{{"market_type", "cex_spot"}, {"exchange_ids", {1}}}));
    EXPECT_TRUE(list->rows()[1]->checked());
    list->rows()[1]->click_check();
    EXPECT_EQ(sent.back().request.body, (Json{{"market_type", "cex_spot"}, {"exchange_ids", {1}}}))
        << "unchecking picks the tradable set again";
    // Row 0 takes the offered exchanges, 1 and 3, and names them in full; quotes differ, where a
    // full choice goes out as an empty list.
    list->rows()[0]->click_check();
    EXPECT_EQ(sent.back().request.body, (Json{{"market_type", "cex_spot"}, {"exchange_ids", {1, 3}}}));
    EXPECT_TRUE(list->rows()[0]->checked());
    EXPECT_FALSE(list->rows()[1]->checked());
    list->close();

    sent.clear();
    // The last argument is the number of quotes there are; 2 of 3 is a real choice, and its ids
    // are sorted before sending.
    grid.choose_quotes(QStringLiteral("dex_perp"), {2, 1}, 3);
    EXPECT_EQ(sent.back().request.body, (Json{{"market_types", {"dex_perp"}}, {"quote_ids", {1, 2}}}));
    EXPECT_EQ(column(2).quotes->text(), QStringLiteral("2 quotes selected"));
    grid.choose_quotes(QStringLiteral("dex_perp"), {1, 2, 3}, 3);
    EXPECT_EQ(sent.back().request.body, (Json{{"market_types", {"dex_perp"}}, {"quote_ids", Json::array()}}))
        << "every quote is the empty choice";
    EXPECT_EQ(column(2).quotes->text(), QStringLiteral("3 quotes selected"));

    grid.mark_error(QStringLiteral("quotes:dex_perp"));
    grid.mark_error(QStringLiteral("volume:elsewhere"));
    EXPECT_TRUE(column(2).quotes->property("error").toBool());
    EXPECT_TRUE(column(3).volume_max->property("error").toBool()) << "an unknown market marks every volume";
    grid.clear_errors();
    EXPECT_FALSE(column(2).quotes->property("error").toBool());
    EXPECT_FALSE(column(0).volume_min->property("error").toBool());
}

}  // namespace
}  // namespace qv::screens::screener
