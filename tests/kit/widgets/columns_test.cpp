/*
 * Drives a column store through a live table header and a JSON file in a temporary folder, then
 * checks both ends. Binding a table applies the widths, order and hidden flags saved under its
 * key; from then on, header changes reach the store's working copy and the file without an
 * explicit save. A later run is played by building a second store on the same path and binding a
 * freshly built table to it. The width-sharing arithmetic is tested apart, as a plain function of
 * a total and a list of needs.
 */
#include "qv_term_desktop/kit/widgets/column_fit.h"
#include "qv_term_desktop/kit/widgets/columns.h"
#include "qv_term_desktop/kit/widgets/header.h"
#include "qv_term_desktop/kit/widgets/tables.h"

#include "support/testkit.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qv::widgets;
using qv::wire::Json;

namespace {

class ColumnStoreTest : public qv::testkit::TempUserFolderTest {
protected:
    QString file() const { return user_folder.file(QStringLiteral("tables.json")); }
    // Each call makes a separate store over the same path, so a second one knows only what the
    // first has put on disk.
    ColumnStore store() const { return ColumnStore(qv::config::JsonStore(file())); }
    // A failed assertion here returns from this helper only; the calling test is marked failed but
    // runs on.
    void write(const char* json) const { ASSERT_TRUE(user_folder.write("tables.json", json)); }

    static std::unique_ptr<QTableWidget> table(const QStringList& cols)
    {
        auto t = std::make_unique<QTableWidget>(0, int(cols.size()));
        // The header goes in before the widths are set, because section sizes belong to the header
        // and replacing it later would lose them. Tests also rely on this type when they cast the
        // header back.
        t->setHorizontalHeader(new qv::widgets::WrappingHeader(t.get()));
        t->setHorizontalHeaderLabels(cols);
        // 50 is the width that checks look for when no saved width applies to a column.
        for (int c = 0; c < cols.size(); ++c) t->horizontalHeader()->resizeSection(c, 50);
        return t;
    }
    static QList<int> widths(QTableWidget* t)
    {
        QList<int> out;
        for (int c = 0; c < t->columnCount(); ++c) out << t->horizontalHeader()->sectionSize(c);
        return out;
    }
    static QList<int> order(QTableWidget* t)
    {
        QList<int> out;
        // Lists logical indices in visual order: {2, 0, 1} means the third column is shown first.
        for (int v = 0; v < t->columnCount(); ++v) out << t->horizontalHeader()->logicalIndex(v);
        return out;
    }
};

}  // namespace

// Columns first claim the saved entry of the same name; those left over take the unclaimed entries
// in saved order. With "B2" for "b", a and c match by name and B2 gets the one entry left, 90.
// With x, y, z nothing matches, so they take 120, 80 and 90 in turn, and y inherits the hidden
// flag. A column beyond the saved entries keeps its 50, and the table then stays in its built
// order.
TEST_F(ColumnStoreTest, MatchesByNameThenPosition)
{
    struct Case {
        const char* what;
        QStringList cols;
        QList<int> widths;
        QList<int> order;
        QList<bool> hidden;
    };
    // Saved: c (120), a (80, hidden), b (90) — in that visual order.
    const char* saved =
        R"({"t": [{"name": "c", "w": 120, "hidden": false},
                {"name": "a", "w": 80, "hidden": true},
                {"name": "b", "w": 90}]})";
    const QList<Case> cases = {
        {"same columns", {"a", "b", "c"}, {80, 90, 120}, {2, 0, 1}, {true, false, false}},
        {"one renamed", {"a", "B2", "c"}, {80, 90, 120}, {2, 0, 1}, {true, false, false}},
        {"gained a column", {"a", "b", "c", "d"}, {80, 90, 120, 50}, {0, 1, 2, 3}, {true, false, false, false}},
        {"lost a column", {"a", "c"}, {80, 120}, {1, 0}, {true, false}},
        {"all renamed", {"x", "y", "z"}, {120, 80, 90}, {0, 1, 2}, {false, true, false}},
    };
    for (const Case& c : cases) {
        // Written again for each case, so that all of them start from the same saved state.
        write(saved);
        ColumnStore s = store();
        auto t = table(c.cols);
        s.bind(t.get(), "t");
        for (int i = 0; i < c.cols.size(); ++i) {
            // A hidden section reports size 0, so its width in the case table is not compared.
            if (!c.hidden[i]) {
                EXPECT_EQ(t->horizontalHeader()->sectionSize(i), c.widths[i]) << c.what << i;
            }
            EXPECT_EQ(t->isColumnHidden(i), c.hidden[i]) << c.what << i;
        }
        EXPECT_EQ(order(t.get()), c.order) << c.what;
    }
}

TEST_F(ColumnStoreTest, DuplicateNamesAndBadValues)
{
    // Entries with equal names are used up one by one: the first x takes 70, the second gets the
    // entry with 0. Zero, a string and a negative number are no usable widths, so those columns
    // stay at 50.
    write(R"({"t": [{"name": "x", "w": 70}, {"name": "x", "w": 0}, {"name": "y", "w": "9"},
                  {"name": "z", "w": -4}]})");
    ColumnStore s = store();
    auto t = table({"x", "x", "y", "z"});
    s.bind(t.get(), "t");
    EXPECT_EQ(widths(t.get()), (QList<int>{70, 50, 50, 50}));
    EXPECT_FALSE(t->isColumnHidden(0));

    // An empty list, a list with incomplete entries and a value that is no list all count as
    // nothing saved.
    for (const char* bad : {R"({"t": []})", R"({"t": [{"name": "a"}, {"w": 3}]})", R"({"t": 7})"}) {
        write(bad);
        EXPECT_FALSE(store().has_saved("t")) << bad;
    }
}

TEST_F(ColumnStoreTest, SavesAndRestoresAcrossRuns)
{
    {
        ColumnStore s = store();
        auto t = table({"a", "b", "c"});
        s.bind(t.get(), "t", {.movable = true});
        t->horizontalHeader()->resizeSection(1, 140);
        // moveSection takes visual positions, giving c, a, b, while resizeSection takes logical
        // ones, so the 77 below still goes to a.
        t->horizontalHeader()->moveSection(2, 0);
        t->horizontalHeader()->resizeSection(0, 77);
        t->setColumnHidden(0, true);
        EXPECT_TRUE(s.save_state(t.get(), "t"));
        // Rows are stored in visual order, which is how the file carries the column order.
        const Json rows = s.data()["t"];
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0]["name"], "c");
        // A hidden column keeps the width last saved under its name, not 0.
        EXPECT_EQ(rows[1]["name"], "a");
        EXPECT_EQ(rows[1]["w"], 77);
        EXPECT_EQ(rows[1]["hidden"], true);
    }
    ColumnStore again = store();
    auto t = table({"a", "b", "c"});
    // Bound without the movable option: the saved order is applied all the same.
    again.bind(t.get(), "t");
    EXPECT_EQ(order(t.get()), (QList<int>{2, 0, 1}));
    EXPECT_TRUE(t->isColumnHidden(0));
    EXPECT_EQ(t->horizontalHeader()->sectionSize(1), 140);
}

// Hiding a column of a table without a stretching last column: the file says it is hidden and
// keeps the width last saved for it (0 when none was), from the moment it is hidden, with no
// later save to mend it. A column restored without a width keeps the one it is built with.
TEST_F(ColumnStoreTest, AHiddenColumnKeepsItsLastSavedWidthAndIsSavedHidden)
{
    const struct {
        const char* what;
        BindOptions options;
        bool resize_first;  // else hidden before anything was saved
        int stored;         // 0: no width saved, the column comes back as the table builds it
    } cases[] = {
        {"one width, resized then hidden", {.default_width = 60}, true, 95},
        {"one width, hidden at once", {.default_width = 60}, false, 0},
        {"equal shares, resized then hidden", {.equal = true}, true, 95},
    };
    for (const auto& c : cases) {
        // Without this, the width saved by the previous case would be found by the case that
        // expects none.
        QFile::remove(file());
        {
            ColumnStore s = store();
            auto t = table({"a", "b", "c"});
            t->resize(600, 200);
            s.bind(t.get(), "t", c.options);
            t->show();
            if (c.resize_first) t->horizontalHeader()->resizeSection(1, 95);
            t->setColumnHidden(1, true);
            // Read from disk and not from the store's data, so a hide that changed only the
            // working copy would fail here.
            const Json rows = Json::parse(user_folder.read(QStringLiteral("tables.json")).toStdString())["t"];
            ASSERT_EQ(rows.size(), 3u) << c.what;
            EXPECT_EQ(rows[1]["name"], "b") << c.what;
            EXPECT_EQ(rows[1]["w"], c.stored) << c.what;
            EXPECT_EQ(rows[1]["hidden"], true) << c.what;
            EXPECT_EQ(rows[0]["hidden"], false) << c.what;
        }
        ColumnStore again = store();
        auto t = table({"a", "b", "c"});
        // Taken before the bind: with no stored width the column must come back at this size, even
        // where default_width is 60.
        const int built = t->horizontalHeader()->sectionSize(1);
        again.bind(t.get(), "t", c.options);
        EXPECT_TRUE(t->isColumnHidden(1)) << c.what;
        // The column has to be shown before its size is read, since a hidden section reports 0.
        t->setColumnHidden(1, false);
        EXPECT_EQ(t->horizontalHeader()->sectionSize(1), c.stored > 0 ? c.stored : built) << c.what;
    }
}

TEST_F(ColumnStoreTest, QuietAndHeaderHeight)
{
    ColumnStore s = store();
    auto t = table({"a", "b"});
    s.bind(t.get(), "t");
    // A resize inside the callback is not recorded, unlike the same call made outside it.
    s.quietly("t", [&] { t->horizontalHeader()->resizeSection(0, 99); });
    EXPECT_FALSE(s.has_saved("t"));

    auto* header = static_cast<qv::widgets::WrappingHeader*>(t->horizontalHeader());
    // Emitting the signal stands in for a drag by the user. The height is kept under its own key
    // beside the table's rows, and 0 removes that key from the working copy and the file.
    emit header->heightChangedByUser(64);
    EXPECT_EQ(s.data()["t#header_h"], 64);
    {
        ColumnStore next = store();
        auto t2 = table({"a", "b"});
        next.bind(t2.get(), "t");
        EXPECT_EQ(static_cast<qv::widgets::WrappingHeader*>(t2->horizontalHeader())->manual_height(), 64);
    }
    emit header->heightChangedByUser(0);
    EXPECT_FALSE(s.data().contains("t#header_h"));
    EXPECT_FALSE(store().data().contains("t#header_h"));
}

TEST_F(ColumnStoreTest, FailedWriteKeepsWorkingCopyAndRetries)
{
    ColumnStore s = store();
    auto t = table({"a", "b"});
    s.bind(t.get(), "t");
    // A folder in the file's place makes every write fail.
    ASSERT_TRUE(QDir().mkpath(file()));
    // The resize alone triggers the failing write, so the error is set before any explicit save.
    t->horizontalHeader()->resizeSection(0, 111);
    EXPECT_FALSE(s.last_error().isEmpty());
    EXPECT_FALSE(s.save_state(t.get(), "t"));
    EXPECT_EQ(s.data()["t"][0]["w"], 111);
    ASSERT_TRUE(QDir(file()).removeRecursively());
    EXPECT_TRUE(s.save_state(t.get(), "t"));
    // A new store reads the disk, which shows that the retry really wrote the file.
    EXPECT_TRUE(store().has_saved("t"));
}

// A column that needs more than an equal share keeps its need, and the others divide what remains:
// for 300 and {200, 10, 10}, the equal share is 100, so 200 is kept and the other two get 50 each.
// Once the needs reach or exceed the total, they are returned unchanged, even if their sum is
// larger than the total.
TEST(ColumnFit, ShareWidthGivesEveryNeedAndSharesTheRest)
{
    const struct {
        const char* what;
        int total;
        QList<int> needs;
        QList<int> widths;
    } cases[] = {
        {"room to spare: equal shares", 300, {50, 60, 70}, {100, 100, 100}},
        {"one wide column keeps its need", 300, {200, 10, 10}, {200, 50, 50}},
        {"the last column takes what the division leaves", 301, {10, 10, 10}, {100, 100, 101}},
        {"needs over the width: the needs", 100, {80, 40}, {80, 40}},
        {"exactly the needs", 120, {80, 40}, {80, 40}},
        {"no columns", 100, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(share_width(c.total, c.needs), c.widths) << c.what;
    }
}

TEST_F(ColumnStoreTest, UnsavedColumnsFitWhatTheyHoldWithTheFloorsAsMinimums)
{
    ColumnStore s = store();
    auto t = table({"Name", "Binding", "Volume"});
    t->resize(500, 200);
    // Floors are keyed by logical column: Binding may not go below 150, and its single "x" is far
    // too narrow to explain such a width by itself.
    s.bind(t.get(), "fit", {.equal = true, .floors = QMap<int, int>{{1, 150}}});
    t->show();
    const QString name = QStringLiteral("1000PEPE Bybit spot/Binance perp");
    const QString volume = QStringLiteral("9492.60000000\n9480.12345678");
    t->setRowCount(1);
    t->setItem(0, 0, new QTableWidgetItem(name));
    t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("x")));
    t->setItem(0, 2, new QTableWidgetItem(volume));
    const QFontMetrics fm(t->font());
    // The fit follows the new items only once events run, so the width is waited for and not read
    // at once.
    EXPECT_TRUE(
        qv::testkit::wait_until([&] { return t->horizontalHeader()->sectionSize(0) > fm.horizontalAdvance(name); }));
    // Compared with one line of the two-line text, as the lines are stacked in the cell.
    EXPECT_GT(t->horizontalHeader()->sectionSize(2), fm.horizontalAdvance(QStringLiteral("9480.12345678")));
    EXPECT_GE(t->horizontalHeader()->sectionSize(1), 150);
    // More content than width: each column keeps its need and the table scrolls sideways.
    EXPECT_GE(t->horizontalHeader()->length(), t->horizontalHeader()->viewport()->width());

    // Once the user sizes a column, the layout is the user's.
    t->horizontalHeader()->resizeSection(0, 70);
    // Longer content gives the automatic fit a reason to run again, and the pump below gives it
    // time to; without both, an unchanged 70 would prove nothing.
    t->item(0, 2)->setText(volume + QStringLiteral("\n123456789.12345678"));
    qv::testkit::pump(20);
    EXPECT_EQ(t->horizontalHeader()->sectionSize(0), 70);
}
