/*
 * Feeds a RowsModel whole sets of rows, single cells and header labels, and checks both what it
 * then holds and which signals it sent on the way. One helper turns plain strings into the cell
 * rows that set_rows takes, the other flattens recorded dataChanged signals into spans that
 * compare by value. The model's replies are checked from two sides: the returned delta tells the
 * caller which rows to look at, the signals tell a view which cells to repaint.
 */
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/kit/widgets/rows_model.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QSignalSpy>

namespace qv::widgets {
namespace {

using Span = std::tuple<int, int, int>;  // row, first column, last column

// Takes the top-left and bottom-right index of each recorded signal, so one from (0, 2) to (0, 3)
// becomes {0, 2, 3}. A span has room for one row only, hence the check that both corners share it.
QList<Span> spans(const QSignalSpy& spy)
{
    QList<Span> out;
    for (const QList<QVariant>& args : spy) {
        const auto from = args[0].value<QModelIndex>();
        const auto to = args[1].value<QModelIndex>();
        EXPECT_EQ(from.row(), to.row());
        out.append({from.row(), from.column(), to.column()});
    }
    return out;
}

QList<CellRow> rows_of(const QList<QStringList>& texts)
{
    QList<CellRow> rows;
    for (const QStringList& t : texts) rows.append(cell_row(t));
    return rows;
}

TEST(RowsModel, AnnouncesOnlyTheRunsOfCellsThatChanged)
{
    struct Case {
        const char* name;
        QList<QStringList> next;
        QList<Span> announced;
        QList<int> changed_rows;
    };
    const QList<QStringList> start = {{"a", "b", "c", "d"}, {"e", "f", "g", "h"}};
    // An unchanged cell splits a run: in "two runs in a row" b stays, so A is announced alone and
    // C with D as columns 2 to 3. In the short row the missing cells count as empty text, which
    // changes columns 2 and 3.
    const QList<Case> cases = {
        {"nothing", start, {}, {}},
        {"one cell", {{"a", "B", "c", "d"}, {"e", "f", "g", "h"}}, {{0, 1, 1}}, {0}},
        {"two runs in a row", {{"A", "b", "C", "D"}, {"e", "f", "g", "h"}}, {{0, 0, 0}, {0, 2, 3}}, {0}},
        {"every row", {{"a", "b", "c", "x"}, {"y", "f", "g", "h"}}, {{0, 3, 3}, {1, 0, 0}}, {0, 1}},
        {"a short row empties the rest", {{"a", "b"}, {"e", "f", "g", "h"}}, {{0, 2, 3}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowsModel model({"1", "2", "3", "4"});
        // The starting rows go in before the spies exist, so their insertion is not counted
        // against the case.
        model.set_rows(rows_of(start));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        const RowsDelta delta = model.set_rows(rows_of(c.next));
        EXPECT_EQ(spans(changed), c.announced);
        EXPECT_EQ(delta.changed, c.changed_rows);
        EXPECT_FALSE(delta.resized);
        EXPECT_TRUE(inserted.isEmpty() && removed.isEmpty());
        for (int r = 0; r < c.next.size(); ++r) {
            for (int col = 0; col < 4; ++col) {
                // value() gives an empty string past the end of a list, which is what the cells
                // beyond a short row must show.
                EXPECT_EQ(model.index(r, col).data().toString(), c.next[r].value(col)) << r << col;
            }
        }
    }
}

TEST(RowsModel, RowsComeAndGoAtTheEndAndTheKeptOnesAreCompared)
{
    RowsModel model({"1", "2"});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Rows that are new count as changed in the delta, but the view hears of them through
    // rowsInserted alone.
    RowsDelta delta = model.set_rows(rows_of({{"a", "b"}, {"c", "d"}}));
    EXPECT_TRUE(delta.resized);
    EXPECT_EQ(delta.changed, (QList<int>{0, 1}));
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 are the first and last row; argument 0 is the parent index.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_TRUE(changed.isEmpty());

    // Row 1 goes and row 0 is compared with its old self: only b became x, so the delta names row
    // 0 and the signal covers column 1.
    delta = model.set_rows(rows_of({{"a", "x"}}));
    EXPECT_TRUE(delta.resized);
    EXPECT_EQ(delta.changed, QList<int>{0});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(removed[0][2].toInt(), 1);
    EXPECT_EQ(spans(changed), QList<Span>{Span(0, 1, 1)});
    EXPECT_EQ(model.rowCount(), 1);

    model.set_rows({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());
}

TEST(RowsModel, RolesBesideTheTextAreValuesOfTheCellToo)
{
    RowsModel model({"1", "2"});
    CellRow row = cell_row({"a", "b"});
    row[1].foreground(QStringLiteral("#ff0000"), true).set(BRAND_LINES_ROLE, QStringList{"binance"});
    model.set_rows({row});
    const QModelIndex cell = model.index(0, 1);
    EXPECT_EQ(qvariant_cast<QBrush>(cell.data(Qt::ForegroundRole)).color(), QColor("#ff0000"));
    EXPECT_TRUE(qvariant_cast<QFont>(cell.data(Qt::FontRole)).bold());
    EXPECT_EQ(cell.data(BRAND_LINES_ROLE).toStringList(), QStringList{"binance"});
    // An unset role must answer with an invalid value, since that is what lets the view fall back
    // to its own colour.
    EXPECT_FALSE(model.index(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(cell.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.set_rows({row});
    EXPECT_TRUE(changed.isEmpty());
    row[1].foreground(std::nullopt);  // back to the view's colour and weight
    // The text is still b, so this signal comes from the colour and weight alone.
    model.set_rows({row});
    EXPECT_EQ(spans(changed), QList<Span>{Span(0, 1, 1)});
    EXPECT_FALSE(model.index(0, 1).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model.index(0, 1).data(Qt::FontRole).isValid());

    changed.clear();
    // The result tells whether the cell changed: the same text again and a row that does not exist
    // both give false and send nothing. The two writes that count, text and tooltip, each send
    // their own signal.
    EXPECT_TRUE(model.set_cell(0, 0, Qt::DisplayRole, QStringLiteral("z")));
    EXPECT_FALSE(model.set_cell(0, 0, Qt::DisplayRole, QStringLiteral("z")));
    EXPECT_TRUE(model.set_cell(0, 0, Qt::ToolTipRole, QStringLiteral("tip")));
    EXPECT_FALSE(model.set_cell(5, 0, Qt::DisplayRole, QStringLiteral("out of range")));
    EXPECT_EQ(spans(changed), (QList<Span>{Span(0, 0, 0), Span(0, 0, 0)}));
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("tip"));
}

TEST(RowsModel, HeadersAnnounceOnlyWhatChanged)
{
    RowsModel model({"one", "two"});
    QSignalSpy spy(&model, &QAbstractItemModel::headerDataChanged);
    model.set_header(1, QStringLiteral("two"));
    EXPECT_TRUE(spy.isEmpty());
    // Label and tooltip change in one call and are announced by one signal.
    model.set_header(1, QStringLiteral("two ▲"), QStringLiteral("sorted"));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][1].toInt(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("two ▲"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("sorted"));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    model.set_header(7, QStringLiteral("none"));  // no such column
    EXPECT_EQ(spy.size(), 1);
}

}  // namespace
}  // namespace qv::widgets
