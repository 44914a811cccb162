/*
 * Exercises the delegate that paints one line per leg in a table cell, and the handler that makes
 * leg labels clickable. set_leg_lines stores the legs in the model, the delegate turns them into
 * rectangles, and the handler uses the labels as link targets through a resolver. The delegate
 * must be on the column before links are enabled. Expected positions are computed from font
 * metrics and the layout constants, and mouse tests aim at points taken from geometry(), so they
 * hold with any font.
 */
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/screens/common/delegates_legs.h"

#include "support/testkit.h"
#include "support/url_catcher.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace qv::widgets;
using namespace qv::screens::common;

namespace {

// Builds a one-column table with an item in each row. The unique_ptr owns the table, and the table
// owns its items.
std::unique_ptr<QTableWidget> table_of(const QStringList& cells, const TableOptions& options = {})
{
    std::unique_ptr<QTableWidget> table(build_table({QStringLiteral("a")}, options));
    table->setRowCount(int(cells.size()));
    for (int row = 0; row < cells.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(cells[row]));
    }
    return table;
}

}  // namespace

// ---- leg lines ----

TEST(LegLinesDelegate, FallsBackToTheBasePaintWithoutLegs)
{
    // Two lines, three lines and plain text, none of them with leg data. The delegate must then
    // leave every pixel as the base painting has it, which is why both tables get the same sizes
    // below.
    const QStringList cells = {QStringLiteral("Binance\nBybit"), QStringLiteral("a\nb\nc"), QStringLiteral("plain")};
    auto base = table_of(cells);
    auto other = table_of(cells);
    for (QTableWidget* t : {base.get(), other.get()}) {
        t->resize(260, 200);
        t->setColumnWidth(0, 200);
        for (int row = 0; row < t->rowCount(); ++row) t->setRowHeight(row, 50);
    }
    leg_lines(other.get(), 0);
    EXPECT_EQ(qv::testkit::render(*base), qv::testkit::render(*other));
}

TEST(LegLinesDelegate, SetLegLinesWritesOnlyWhatDiffersAndSkipsRowsWithoutItems)
{
    auto table = table_of({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // takeItem hands the item over to the caller, so it has to be deleted here. Row 1 is left
    // without an item.
    delete table->takeItem(1, 0);
    leg_lines(table.get(), 0);
    // Created after the setup, so it counts only the writes made by set_leg_lines.
    QSignalSpy writes(table->model(), &QAbstractItemModel::dataChanged);

    const LegLines legs = {{"Long Perp", "#22c55e", "bybit", "BTCUSDT"}, {"Short Spot", "#ef4444", "", "—"}};
    // One entry for three rows: row 0 gets the legs, row 1 must not gain an item, and row 2 ends
    // up with no legs.
    set_leg_lines(table.get(), 0, {legs});
    EXPECT_EQ(legs_of(table->model()->index(0, 0)), legs);
    EXPECT_EQ(table->item(1, 0), nullptr);
    EXPECT_TRUE(legs_of(table->model()->index(2, 0)).isEmpty());
    const int first = int(writes.count());
    // The same data again must emit no dataChanged, otherwise each refresh would cause needless
    // repaints.
    set_leg_lines(table.get(), 0, {legs});
    EXPECT_EQ(writes.count(), first);
}

TEST(LegLinesDelegate, GeometryPlacesRoleMarkAndLabel)
{
    LegLinesDelegate delegate;
    QStyleOptionViewItem o;
    o.font = QApplication::font();
    // An origin away from zero shows that the rectangles are offset by the cell: the text starts
    // at 10 + 4 = 14.
    o.rect = QRect(10, 20, 300, 60);
    const LegLines legs = {{"Long Perp", "#22c55e", "bybit", "BTCUSDT"}, {"Short", "#ef4444", "", "ETHUSDT"}};
    const QList<LegLinesDelegate::Geom> g = delegate.geometry(o, legs, true, 1.0);
    ASSERT_EQ(g.size(), 2);
    QFont bold = o.font;
    bold.setBold(true);
    // The role column is as wide as the widest bold role, and both lines use it, so what follows
    // lines up.
    const int role_col = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Long Perp")) + LEG_SLACK;
    const LineLayout l = line_layout(o.rect, 2, QFontMetricsF(o.font));
    const int step = int(l.step);
    // The mark follows the line height, less 2 pixels, within fixed bounds.
    const int mark = std::clamp(step - 2, MARK_MIN, MARK_MAX);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g[i].role, legs[i].role);
        EXPECT_EQ(g[i].color, legs[i].color);
        EXPECT_EQ(g[i].role_rect, QRect(14, int(l.top + i * l.step), role_col, step));
        EXPECT_EQ(g[i].label, legs[i].label);
    }
    // With a mark: the label comes after the mark and its gap.
    ASSERT_FALSE(g[0].glyph.isNull());
    // The mark is centred vertically in its line by halving the height left over.
    EXPECT_EQ(g[0].mark_rect, QRect(14 + role_col + LEG_GAP, g[0].role_rect.top() + (step - mark) / 2, mark, mark));
    EXPECT_EQ(g[0].label_rect.left(), 14 + role_col + LEG_GAP + mark + LEG_GAP);
    // Without an exchange: no mark, the label right after the role column.
    EXPECT_TRUE(g[1].glyph.isNull());
    EXPECT_TRUE(g[1].mark_rect.isEmpty());
    EXPECT_EQ(g[1].label_rect.left(), 14 + role_col + LEG_GAP);
    EXPECT_EQ(g[1].label_rect.width(), QFontMetrics(o.font).horizontalAdvance(QStringLiteral("ETHUSDT")));

    // A narrow cell squeezes the role column and elides role and label; nothing leaves the cell.
    o.rect = QRect(0, 0, 80, 40);
    // Computed again because the lower cell has a smaller line step, and with it possibly a
    // smaller mark.
    const int small_mark = std::clamp(int(line_layout(o.rect, 2, QFontMetricsF(o.font)).step) - 2, MARK_MIN, MARK_MAX);
    for (const LegLinesDelegate::Geom& n : delegate.geometry(o, legs, true, 1.0)) {
        // Both lines give up room for a mark, including the one that has none, so the role columns
        // stay equal. The max keeps the width from going negative.
        EXPECT_EQ(n.role_rect.width(), std::max(0, 80 - CELL_TEXT_PAD - LEG_GAP - small_mark - LEG_GAP));
        EXPECT_LE(n.label_rect.right(), o.rect.right());
        EXPECT_GE(n.label_rect.width(), 0);
    }
    // Shows that the label really was shortened, not merely clipped by its rectangle.
    EXPECT_NE(delegate.geometry(o, legs, true, 1.0)[0].label, QStringLiteral("BTCUSDT"));
}

TEST(LegLinesDelegate, SizeHintFitsTheWidestLine)
{
    auto table = table_of({QString()});
    LegLinesDelegate* delegate = leg_lines(table.get(), 0);
    const LegLines legs = {{"Long", "#22c55e", "bybit", "BTCUSDT"}, {"Short", "#ef4444", "", "ETH"}};
    set_leg_lines(table.get(), 0, {legs});
    QStyleOptionViewItem o;
    o.font = table->font();
    // Much smaller than the content: the hint must come from the legs, not from the current cell
    // size.
    o.rect = QRect(0, 0, 50, 10);
    QFont bold = o.font;
    bold.setBold(true);
    const QFontMetrics fm(o.font);
    const int role_col = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Short")) + LEG_SLACK;
    // The hint reserves the largest mark, since the final row height isn't known yet. Only the
    // first line has an exchange, so the second is measured without a mark.
    const int first = role_col + LEG_GAP + MARK_MAX + LEG_GAP + fm.horizontalAdvance("BTCUSDT");
    const int second = role_col + LEG_GAP + fm.horizontalAdvance("ETH");
    EXPECT_EQ(delegate->sizeHint(o, table->model()->index(0, 0)),
              QSize(std::max(first, second) + 8, fm.lineSpacing() * 2 + 8));
    // set_hover returns the previous hover, so the first call gives nothing and the second gives
    // what the first one set.
    EXPECT_EQ(delegate->set_hover(LegHover(0, 1)), std::nullopt);
    EXPECT_EQ(delegate->set_hover(std::nullopt), LegHover(0, 1));
}

namespace {

// Owns only the table. The delegate and handler are plain pointers, to be used while the table
// lives.
struct LinkTable {
    std::unique_ptr<QTableWidget> table;
    LegLinesDelegate* delegate = nullptr;
    LegLinkHandler* handler = nullptr;
};

// The second leg has no exchange, so its label starts further left than the first one's.
// label_point relies on the tables being filled with these same legs.
const LegLines LEGS = {{"Long", "#22c55e", "bybit", "BTCUSDT"}, {"Short", "#ef4444", "", "ETHUSDT"}};

// Order matters: the delegate goes on first because enable_leg_links throws without it. The second
// column gives the tests a place to click beside the legs, and the table is shown so that its
// layout is real when points are computed.
LinkTable link_table(LinkResolver resolver)
{
    LinkTable out;
    out.table = table_of({QString(), QString()});
    out.table->setColumnCount(2);
    out.table->resize(400, 200);
    out.table->setColumnWidth(0, 250);
    out.table->setRowHeight(0, 60);
    out.delegate = leg_lines(out.table.get(), 0);
    set_leg_lines(out.table.get(), 0, {LEGS, LEGS});
    out.handler = enable_leg_links(out.table.get(), 0, std::move(resolver));
    out.table->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(out.table.get()));
    return out;
}

// The middle of a leg label on the viewport.
QPoint label_point(const LinkTable& t, int row, int line)
{
    // Repeats the layout with the cell's rectangle and the table's font, so the point follows the
    // label when widths or fonts change.
    QStyleOptionViewItem o;
    o.rect = t.table->visualRect(t.table->model()->index(row, 0));
    o.font = t.table->font();
    return t.delegate->geometry(o, LEGS, qv::design::colors().dark, 1.0)[line].label_rect.center();
}

}  // namespace

TEST(LegLinks, AClickWithLessThanFourPixelsOfMoveOpensOnlyHttpsLinks)
{
    UrlCatcher catcher;
    struct Case {
        const char* name;
        std::optional<QString> link;
        QPoint move;
        bool opens;
    };
    // The move is measured as the sum of both axes: (2, 1) is 3 and still a click, while (2, 2) is
    // 4 and no longer one, although its straight distance is about 2.8. An empty link is a case of
    // its own, since the resolver did return a value.
    const QList<Case> cases = {
        {"still", QStringLiteral("https://www.bybit.com/trade/BTCUSDT"), {0, 0}, true},
        {"3 px", QStringLiteral("https://www.bybit.com/trade/BTCUSDT"), {2, 1}, true},
        {"4 px", QStringLiteral("https://www.bybit.com/trade/BTCUSDT"), {2, 2}, false},
        {"far", QStringLiteral("https://www.bybit.com/trade/BTCUSDT"), {0, 10}, false},
        {"no link", std::nullopt, {0, 0}, false},
        {"empty link", QString(), {0, 0}, false},
        {"plain http", QStringLiteral("http://www.bybit.com/"), {0, 0}, false},
        {"script", QStringLiteral("javascript:alert(1)"), {0, 0}, false},
        {"file", QStringLiteral("file:///etc/passwd"), {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catcher.opened.clear();
        // Declared before the table because the resolver writes to it by reference and must not
        // outlive it.
        QList<std::pair<int, int>> asked;
        LinkTable t = link_table([&](int row, int line) {
            asked << std::pair(row, line);
            return c.link;
        });
        QWidget* viewport = t.table->viewport();
        const QPoint at = label_point(t, 1, 1);
        // Press and release are sent apart so that the release can land elsewhere.
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + c.move);
        if (c.opens) {
            ASSERT_EQ(catcher.opened.size(), 1);
            EXPECT_EQ(catcher.opened[0], QUrl(*c.link));
            // Tests for membership only, as the handler may ask about a link more than once.
            EXPECT_TRUE(asked.contains(std::pair(1, 1)));
        } else {
            EXPECT_TRUE(catcher.opened.isEmpty());
        }
    }
}

TEST(LegLinks, ReleaseWithoutLeftPressAndClicksOffTheLabelOpenNothing)
{
    UrlCatcher catcher;
    // Each label has a valid link, so when nothing opens, the button or the position is the
    // reason.
    LinkTable t = link_table([](int, int) { return QStringLiteral("https://example.com/x"); });
    QWidget* viewport = t.table->viewport();
    const QPoint label = label_point(t, 0, 0);
    const QRect cell = t.table->visualRect(t.table->model()->index(0, 0));

    // A right click on the label, a left click on the role text, on the other column.
    QTest::mouseClick(viewport, Qt::RightButton, {}, label);
    // Six pixels in is past the left padding and therefore on the role text, at the height of the
    // label.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(cell.left() + 6, label.y()));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, t.table->visualRect(t.table->model()->index(0, 1)).center());
    EXPECT_TRUE(catcher.opened.isEmpty());

    // The press is forgotten after a release: a later release alone opens nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, label);
    ASSERT_EQ(catcher.opened.size(), 1);
    // Built by hand to deliver a release with no press before it. The count must stay at the one
    // link opened by the full click above.
    QMouseEvent lone(QEvent::MouseButtonRelease, label, viewport->mapToGlobal(label), Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &lone);
    EXPECT_EQ(catcher.opened.size(), 1);
}

TEST(LegLinks, HoverUnderlinesWithAHandCursorOnlyWhereALinkIs)
{
    // The link contains the row number, which shows that the resolver is asked about the right
    // row. The return type is spelled out because the two returns have different types.
    LinkTable t = link_table([](int row, int line) -> std::optional<QString> {
        if (line == 1) return std::nullopt;
        return QStringLiteral("https://example.com/%1").arg(row);
    });
    QWidget* viewport = t.table->viewport();
    // Sends the move straight to the viewport, so the real pointer stays where it is.
    auto move_to = [&](const QPoint& p) {
        QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    EXPECT_TRUE(viewport->hasMouseTracking());
    EXPECT_TRUE(t.table->hasMouseTracking());

    move_to(label_point(t, 1, 0));
    EXPECT_EQ(t.delegate->hover(), LegHover(1, 0));
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    ASSERT_TRUE(t.handler->link_at(label_point(t, 1, 0)).has_value());
    EXPECT_EQ(t.handler->link_at(label_point(t, 1, 0))->link, QStringLiteral("https://example.com/1"));

    // A label whose resolver gives no link: no hover, no hand.
    move_to(label_point(t, 1, 1));
    EXPECT_EQ(t.delegate->hover(), std::nullopt);
    EXPECT_NE(viewport->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(t.handler->link_at(label_point(t, 1, 1)).has_value());

    move_to(label_point(t, 0, 0));
    EXPECT_EQ(t.delegate->hover(), LegHover(0, 0));
    // Once the pointer has left no further move arrives, so the leave event has to clear both
    // hover and cursor.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(t.delegate->hover(), std::nullopt);
    EXPECT_NE(viewport->cursor().shape(), Qt::PointingHandCursor);

    // The hovered label is drawn underlined: the hovered cell renders differently.
    const QImage plain = qv::testkit::render(*t.table);
    move_to(label_point(t, 0, 0));
    EXPECT_NE(qv::testkit::render(*t.table), plain);
}

TEST(LegLinks, NeedTheLegLinesDelegateOnTheColumn)
{
    auto table = table_of({QString()});
    // Kept to show that the refused call leaves the table as it was: same delegate, no mouse
    // tracking and no handler among its children.
    QAbstractItemDelegate* before = table->itemDelegateForColumn(0);
    try {
        enable_leg_links(table.get(), 0, [](int, int) { return std::nullopt; });
        FAIL() << "no failure";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("leg-lines delegate"), std::string::npos) << e.what();
    }
    EXPECT_EQ(table->itemDelegateForColumn(0), before);
    EXPECT_FALSE(table->viewport()->hasMouseTracking());
    EXPECT_TRUE(table->findChildren<LegLinkHandler*>().isEmpty());
}
