/*
 * Checks the grid that holds one row of range fields per processor, from typed or pasted text to
 * the request bodies. set_rows fills the fields from the rows, edits go out through on_request
 * under a key such as spread:last:11, and spread_filters reads back what the fields hold. While
 * the processors stay the same, a refill changes texts but not widgets. The fixture runs the
 * price_spread mode; the last test builds a funding_rate grid of its own.
 */
#include "qv_term_desktop/screens/screener/screener_pair_grid_view.h"

#include "qv_term_desktop/screens/screener/screener_fields_view.h"
#include "screens/screener/screener_fixture.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace qv::screens::screener {
namespace {

using namespace test;
using wire::Json;

// Bounds are left unset, so a test adds just those it is about.
PairGridRow pair_row(std::int64_t id, const char* name)
{
    PairGridRow r;
    r.processor_id = id;
    r.name = QString::fromLatin1(name);
    return r;
}

class PairGridTest : public ::testing::Test {
protected:
    PairGridTest()
    {
        static auto* folder = new testkit::TempUserFolder;
        (void)folder;
        grid.on_request = [this](const QString& key, const FilterRequest& request) { sent.push_back({key, request}); };
        grid.resize(1000, 300);
        grid.show();
        QApplication::setActiveWindow(&grid);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&grid));
        PairGridRow first = pair_row(11, "Perp / Perp");
        first.spread_max = dec("5.0");
        first.askbid_min = dec("0.2");
        rows = {first, pair_row(12, "Perp / Spot"), pair_row(13, "Spot / Perp")};
        grid.set_rows(rows);
    }

    PairFilterGrid grid{QStringLiteral("price_spread")};
    QList<PairGridRow> rows;
    std::vector<std::pair<QString, FilterRequest>> sent;
};

TEST_F(PairGridTest, AnEditSendsBothBoundsOfItsCellForItsProcessor)
{
    EXPECT_EQ(grid.field(0, QStringLiteral("spread_to"))->text(), QStringLiteral("5"));
    // The word off appears where both bounds of the askbid cell are empty; row 0 has a lower bound
    // of 0.2, so its field shows none.
    EXPECT_EQ(grid.field(1, QStringLiteral("askbid_from"))->placeholderText(), QStringLiteral("off"));
    EXPECT_EQ(grid.field(0, QStringLiteral("askbid_from"))->placeholderText(), QString());

    PresetField* from = grid.field(0, QStringLiteral("spread_from"));
    from->setFocus();
    // A comma is read as the decimal point, and the untouched upper bound goes along: 0,7 beside 5
    // gives min 0.7 and max 5.
    QTest::keyClicks(from, QStringLiteral("0,7"));
    EXPECT_TRUE(sent.empty());
    QTRY_COMPARE(sent.size(), std::size_t(1));
    EXPECT_EQ(sent[0].first, QStringLiteral("spread:last:11"));
    EXPECT_EQ(sent[0].second.body, (Json{{"processor_ids", {11}}, {"kind", "last"}, {"min", "0.7"}, {"max", "5"}}));

    PresetField* askbid = grid.field(0, QStringLiteral("askbid_from"));
    askbid->setFocus();
    // Three presses remove the three characters of 0.2. With both bounds gone the request names
    // the kind but no min or max.
    QTest::keyClick(askbid, Qt::Key_Backspace);
    QTest::keyClick(askbid, Qt::Key_Backspace);
    QTest::keyClick(askbid, Qt::Key_Backspace);
    QTest::keyClick(askbid, Qt::Key_Return);
    EXPECT_EQ(askbid->placeholderText(), QStringLiteral("off"));
    EXPECT_EQ(sent.back().second.body, (Json{{"processor_ids", {11}}, {"kind", "askbid"}}));

    PresetField* life_from = grid.field(2, QStringLiteral("lifetime_from"));
    PresetField* life_to = grid.field(2, QStringLiteral("lifetime_to"));
    life_to->setFocus();
    QTest::keyClicks(life_to, QStringLiteral("10"));
    life_from->setFocus();
    QTest::keyClicks(life_from, QStringLiteral("30"));
    // Typed as 30 to 10, the range goes out as 10 to 30.
    QTest::keyClick(life_from, Qt::Key_Return);
    EXPECT_EQ(sent.back().first, QStringLiteral("lifetime:13"));
    EXPECT_EQ(sent.back().second.body, (Json{{"processor_ids", {13}}, {"min_minutes", "10"}, {"max_minutes", "30"}}));

    const auto filters = grid.spread_filters();
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0].last->min, dec("0.7"));
    // A row without bounds still yields a filter, and its last range exists with no lower bound,
    // so the index matches the grid row.
    EXPECT_EQ(filters[1].last->min, std::nullopt);
}

TEST_F(PairGridTest, PastedPicksSendOneRequestPerProcessorAndRefillsKeepThem)
{
    QTest::mouseClick(grid.field(0, QStringLiteral("spread_from")), Qt::LeftButton);
    // Shift extends from the field clicked before, so the row between is picked too.
    QTest::mouseClick(grid.field(2, QStringLiteral("spread_from")), Qt::LeftButton, Qt::ShiftModifier);
    QGuiApplication::clipboard()->setText(QStringLiteral("1.5"));
    QTest::keySequence(grid.field(0, QStringLiteral("spread_from")), QKeySequence::Paste);
    ASSERT_EQ(sent.size(), 3u) << "sent at once";
    EXPECT_EQ(sent[0].first, QStringLiteral("spread:last:11"));
    EXPECT_EQ(sent[2].first, QStringLiteral("spread:last:13"));
    // Row 1 has no upper bound, so its body has no max; row 0 still holds 5 there.
    EXPECT_EQ(sent[1].second.body, (Json{{"processor_ids", {12}}, {"kind", "last"}, {"min", "1.5"}}));

    PresetField* kept = grid.field(1, QStringLiteral("spread_from"));
    EXPECT_TRUE(kept->property("picked").toBool());
    // The edits never flow back into rows, which has no lower bound for processor 12, so the
    // pasted 1.5 gives way to an empty field.
    grid.set_rows(rows);
    EXPECT_EQ(grid.field(1, QStringLiteral("spread_from")), kept) << "the same processors keep their fields";
    EXPECT_EQ(kept->text(), QString()) << "refilled from the rows";
    EXPECT_TRUE(kept->property("picked").toBool());
    // A different set of processors drops the picks; look the field up again from here on instead
    // of using kept.
    grid.set_rows({pair_row(12, "Perp / Spot")});
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_FALSE(grid.field(0, QStringLiteral("spread_from"))->property("picked").toBool());

    // The result tells whether a row took the key, so an unknown processor and a key of another
    // mode both give false.
    EXPECT_TRUE(grid.mark_error(QStringLiteral("lifetime:12")));
    EXPECT_TRUE(grid.field(0, QStringLiteral("lifetime_to"))->property("error").toBool());
    EXPECT_FALSE(grid.mark_error(QStringLiteral("funding_rate:12"))) << "another mode's key";
    EXPECT_FALSE(grid.mark_error(QStringLiteral("lifetime:99")));
    grid.clear_errors();
    EXPECT_FALSE(grid.field(0, QStringLiteral("lifetime_to"))->property("error").toBool());
}

TEST(PairGridModes, FundingGridsHoldOneLowerBound)
{
    static auto* folder = new testkit::TempUserFolder;
    (void)folder;
    PairFilterGrid grid(QStringLiteral("funding_rate"));
    std::vector<std::pair<QString, FilterRequest>> sent;
    grid.on_request = [&sent](const QString& key, const FilterRequest& request) { sent.push_back({key, request}); };
    PairGridRow r = pair_row(21, "Perp / Perp");
    r.funding_min = dec("0.30");
    grid.set_rows({r});
    EXPECT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.field(0, QStringLiteral("funding_from"))->text(), QStringLiteral("0.3"));
    EXPECT_EQ(grid.field(0, QStringLiteral("spread_from")), nullptr);
    EXPECT_TRUE(grid.spread_filters().isEmpty());
    PresetField* f = grid.field(0, QStringLiteral("funding_from"));
    f->setText(QStringLiteral("0.5"));
    // setText alone does not emit textEdited, and this grid is never shown, so the signals of a
    // user's edit are raised by hand.
    emit f->textEdited(f->text());
    emit f->editingFinished();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, QStringLiteral("funding_rate:21"));
    EXPECT_EQ(sent[0].second.body, (Json{{"processor_ids", {21}}, {"min", "0.5"}}));
}

}  // namespace
}  // namespace qv::screens::screener
