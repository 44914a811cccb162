#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/tables.h"

#include "support/testkit.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace qv::widgets;

namespace {

// A style whose focus frame takes 10 px more on each side than the application style's.
class WideFocusStyle : public QProxyStyle {
public:
    WideFocusStyle() : QProxyStyle(QApplication::style()->name()) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_FocusFrameHMargin ? base + 10 : base;
    }
};

// Gives tests the style option exactly as the delegate prepares it for painting.
class ProbeDelegate : public WordWrapDelegate {
public:
    using WordWrapDelegate::WordWrapDelegate;
    QStyleOptionViewItem option_for(const QModelIndex& index, const QRect& rect, QStyle::State extra = {}) const
    {
        QStyleOptionViewItem o;
        o.rect = rect;
        o.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_HasFocus | extra;
        o.palette = QApplication::palette();
        o.font = QApplication::font();
        initStyleOption(&o, index);
        return o;
    }
};

std::unique_ptr<QTableWidget> table_of(const QStringList& cells, const TableOptions& options = {})
{
    std::unique_ptr<QTableWidget> table(build_table({QStringLiteral("a")}, options));
    table->setRowCount(int(cells.size()));
    for (int row = 0; row < cells.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(cells[row]));
    }
    return table;
}

bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Rows of the image, within the rectangle, that hold a pixel unlike the reference colour.
QList<int> ink_rows(const QImage& image, const QRect& rect, const QColor& ground)
{
    QList<int> rows;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (!near(image.pixelColor(x, y), ground, 40)) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

}  // namespace

// ---- text fitting and layout ----

TEST(FitText, KeepsBreakableLinesAndElidesTheRest)
{
    const QFont font = QApplication::font();
    const QFontMetrics fm(font);
    const QString words = QStringLiteral("alpha beta gamma");
    const int widest_word = fm.horizontalAdvance(QStringLiteral("gamma"));
    const QString long_word = QStringLiteral("Supercalifragilistic");
    const int narrow = fm.horizontalAdvance(QStringLiteral("Super"));

    struct Case {
        const char* name;
        QString text;
        int width;
        QString expected;  // null: the result is elided, checked below
    };
    const QList<Case> cases = {
        {"fits", words, fm.horizontalAdvance(words), words},
        {"wraps at words", words, widest_word + 1, words},
        {"empty", QString(), 10, QString()},
        {"zero width", long_word, 0, long_word},
        {"negative width", long_word, -5, long_word},
        {"word too wide", long_word, narrow, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = fit_text(c.text, fm, c.width);
        if (!c.expected.isNull() || c.text.isNull()) {
            EXPECT_EQ(got, c.expected);
            continue;
        }
        EXPECT_TRUE(got.endsWith(u'…')) << got.toStdString();
        EXPECT_LE(fm.horizontalAdvance(got), c.width);
    }

    // Line by line: the line count never changes and a line that fits stays as it is.
    const QString mixed = QStringLiteral("ok\n") + long_word + QStringLiteral("\n\n") + words;
    const QStringList lines = fit_text(mixed, fm, widest_word + 1).split(u'\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("ok"));
    EXPECT_TRUE(lines[1].endsWith(u'…'));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], words);

    // Item views pass the text with line separators: each line is still fitted on its own.
    QString separated = mixed;
    separated.replace(u'\n', QChar(QChar::LineSeparator));
    const QStringList shown = fit_text(separated, fm, widest_word + 1).split(QChar(QChar::LineSeparator));
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], QStringLiteral("ok"));
    EXPECT_TRUE(shown[1].endsWith(u'…'));
    EXPECT_EQ(shown[3], words);

    // A line of blanks has no word that could break it.
    const QString blanks(40, u' ');
    EXPECT_NE(fit_text(blanks, fm, fm.horizontalAdvance(blanks) / 2), blanks);
}

TEST(LineLayout, StepsAreSqueezedAndTheBlockCentred)
{
    const QFontMetricsF fm(QApplication::font());
    const double spacing = fm.lineSpacing();

    // Room for two line spacings, three lines: a third of the height each.
    const QRect tight(0, 10, 100, int(2 * spacing));
    const LineLayout three = line_layout(tight, 3, fm);
    EXPECT_DOUBLE_EQ(three.step, tight.height() / 3.0);
    EXPECT_DOUBLE_EQ(three.top, 10.0);

    // A tall cell: lines at the line spacing, the block in the middle.
    const QRect tall(0, 0, 100, 100);
    const LineLayout two = line_layout(tall, 2, fm);
    EXPECT_DOUBLE_EQ(two.step, spacing);
    EXPECT_DOUBLE_EQ(two.top, (100 - 2 * spacing) / 2);

    // No lines count as one.
    const LineLayout none = line_layout(tall, 0, fm);
    EXPECT_DOUBLE_EQ(none.step, spacing);
    EXPECT_DOUBLE_EQ(none.top, (100 - spacing) / 2);

    // An empty cell gives a zero step, and line_at then answers line 0.
    EXPECT_DOUBLE_EQ(line_layout(QRect(0, 0, 100, 0), 2, fm).step, 0.0);
    EXPECT_EQ(line_at(QRect(0, 0, 100, 0), 3, fm, 50), 0);
}

TEST(LineLayout, LineAtStaysInsideTheLines)
{
    const QFontMetricsF fm(QApplication::font());
    const QRect cell(0, 20, 100, 100);
    const LineLayout l = line_layout(cell, 3, fm);
    struct Case {
        double y;
        int line;
    };
    const QList<Case> cases = {
        {0, 0},          // above the cell
        {l.top - 1, 0},  // just above the first line
        {l.top + 0.5 * l.step, 0},
        {l.top + 1.5 * l.step, 1},
        {l.top + 2.5 * l.step, 2},
        {l.top + 3 * l.step + 1, 2},  // just below the last line
        {1000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(line_at(cell, 3, fm, c.y), c.line);
    }
}

TEST(WordFloor, WidestWordInItsOwnFontPlusThePad)
{
    auto table = table_of({QStringLiteral("short words"), QString(), QStringLiteral("x")});
    table->setColumnCount(2);
    const int pad = cell_text_pad(table.get());
    EXPECT_GT(pad, 0);

    const QFontMetrics fm(table->font());
    EXPECT_EQ(word_floor(table.get(), 0), fm.horizontalAdvance(QStringLiteral("words")) + pad + 1);

    // An item's own (larger) font is what its words are measured in.
    QFont big = table->font();
    big.setPointSize(big.pointSize() * 3);
    table->item(2, 0)->setFont(big);
    table->item(2, 0)->setText(QStringLiteral("wide"));
    EXPECT_EQ(word_floor(table.get(), 0), QFontMetrics(big).horizontalAdvance(QStringLiteral("wide")) + pad + 1);

    // A column without text (no items, or only empty ones) needs nothing.
    EXPECT_EQ(word_floor(table.get(), 1), 0);
    table->setItem(0, 1, new QTableWidgetItem(QString()));
    EXPECT_EQ(word_floor(table.get(), 1), 0);
}

// ---- style option and colours ----

TEST(WordWrapDelegate, OptionDropsFocusFitsTextAndKeepsItemColourWhenSelected)
{
    auto table = table_of({QStringLiteral("plain"), QStringLiteral("Supercalifragilistic")});
    table->item(0, 0)->setForeground(QColor("#ff0000"));
    ProbeDelegate wrap(table.get());
    ASSERT_TRUE(wrap.wraps());

    const QModelIndex coloured = table->model()->index(0, 0);
    const QStyleOptionViewItem sel = wrap.option_for(coloured, QRect(0, 0, 200, 30), QStyle::State_Selected);
    EXPECT_FALSE(sel.state & QStyle::State_HasFocus);
    EXPECT_EQ(cell_text_color(sel), QColor("#ff0000"));
    EXPECT_EQ(cell_selected_text_color(sel), QColor("#ff0000"));
    EXPECT_EQ(sel.textElideMode, Qt::ElideNone);
    EXPECT_TRUE(sel.features & QStyleOptionViewItem::WrapText);

    // Without an item colour: the view's text and highlighted-text colours, per colour group.
    const QModelIndex plain = table->model()->index(1, 0);
    QStyleOptionViewItem o = wrap.option_for(plain, QRect(0, 0, 60, 30));
    EXPECT_EQ(cell_text_color(o), o.palette.color(QPalette::Normal, QPalette::Text));
    EXPECT_EQ(cell_selected_text_color(o), o.palette.color(QPalette::Normal, QPalette::HighlightedText));
    o.state &= ~QStyle::State_Active;
    EXPECT_EQ(cell_text_color(o), o.palette.color(QPalette::Inactive, QPalette::Text));
    o.state &= ~QStyle::State_Enabled;
    EXPECT_EQ(cell_text_color(o), o.palette.color(QPalette::Disabled, QPalette::Text));

    // The one long word does not fit the cell less its pad: elided.
    const QStyleOptionViewItem narrow = wrap.option_for(plain, QRect(0, 0, 60, 30));
    EXPECT_EQ(narrow.text,
              fit_text(QStringLiteral("Supercalifragilistic"), QFontMetrics(narrow.font), 60 - CELL_TEXT_PAD));
    EXPECT_TRUE(narrow.text.endsWith(u'…'));

    // Fixed rows: Qt elides at the right, the text stays whole for it.
    table->setProperty(FIXED_ROWS_PROPERTY, true);
    ProbeDelegate fixed(table.get());
    EXPECT_FALSE(fixed.wraps());
    const QStyleOptionViewItem f = fixed.option_for(plain, QRect(0, 0, 60, 30));
    EXPECT_EQ(f.textElideMode, Qt::ElideRight);
    EXPECT_EQ(f.text, QStringLiteral("Supercalifragilistic"));
    // The mark is read once, when the delegate is made.
    table->setProperty(FIXED_ROWS_PROPERTY, false);
    EXPECT_FALSE(fixed.wraps());
}

TEST(WordWrapDelegate, TextPadAndSizeHint)
{
    auto table = table_of({QStringLiteral("one two three four five six seven")});
    WordWrapDelegate plain(table.get());
    EXPECT_EQ(plain.text_pad(), CELL_TEXT_PAD);
    WordWrapDelegate exact(table.get(), true);
    EXPECT_EQ(exact.text_pad(), cell_text_pad(table.get()));
    QObject not_a_view;
    WordWrapDelegate orphan(&not_a_view, true);
    EXPECT_EQ(orphan.text_pad(), CELL_TEXT_PAD);

    // Measured once: a later change of the view's style margins does not move it.
    const int measured = exact.text_pad();
    WideFocusStyle wide_focus;
    table->setStyle(&wide_focus);
    const int wider = cell_text_pad(table.get());
    EXPECT_GE(wider, measured + 2 * 10);
    EXPECT_EQ(exact.text_pad(), measured);
    WordWrapDelegate fresh(table.get(), true);
    EXPECT_EQ(fresh.text_pad(), wider);
    table->setStyle(nullptr);

    // A narrow cell wraps the words onto more lines, and the hint grows with them.
    const QModelIndex index = table->model()->index(0, 0);
    QStyleOptionViewItem o;
    o.font = table->font();
    o.rect = QRect(0, 0, 1000, 10);
    const int wide = plain.sizeHint(o, index).height();
    o.rect = QRect(0, 0, 60, 10);
    const int narrow = plain.sizeHint(o, index).height();
    EXPECT_GT(narrow, wide + QFontMetrics(o.font).lineSpacing());
}

// ---- painting ----

namespace {

// A derived delegate that, like older delegates, calls the base paint from its own drawing.
class NestingDelegate : public WordWrapDelegate {
public:
    using WordWrapDelegate::WordWrapDelegate;
    mutable int depth = 0;
    mutable int deepest = 0;

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Guarded so that a fault shows as a failed check, not as a stack overflow.
        if (depth >= 3) return;
        ++depth;
        deepest = std::max(deepest, depth);
        paint(painter, option, index);
        --depth;
    }
};

}  // namespace

TEST(WordWrapDelegate, BackgroundIsFilledOnceAlsoWhenADerivedDrawCallsThePaint)
{
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested);
        auto table = table_of({QString()});
        table->resize(200, 100);
        table->setColumnWidth(0, 150);
        table->setRowHeight(0, 40);
        NestingDelegate* nesting = nested ? new NestingDelegate(table.get()) : nullptr;
        if (nesting) table->setItemDelegateForColumn(0, nesting);
        const QImage before = qv::testkit::render(*table);
        const QRect cell = table->visualRect(table->model()->index(0, 0))
                               .translated(table->viewport()->mapTo(table.get(), QPoint(0, 0)));
        const QColor ground = before.pixelColor(cell.center());

        table->item(0, 0)->setBackground(QColor(255, 0, 0, 128));
        const QImage after = qv::testkit::render(*table);
        const QColor once((ground.red() + 255) / 2, ground.green() / 2, ground.blue() / 2);
        EXPECT_TRUE(near(after.pixelColor(cell.center()), once, 4))
            << after.pixelColor(cell.center()).name().toStdString() << " vs " << once.name().toStdString();
        // The nested paint is the base drawing, not this delegate's own drawing over again.
        if (nesting) {
            EXPECT_EQ(nesting->deepest, 1);
        }
    }
}

TEST(WordWrapDelegate, FixedRowsDrawTwoLinesAsACentredBlockInTheItemColour)
{
    auto table =
        table_of({QStringLiteral("1 234.50\nUSDT"), QStringLiteral("single")}, TableOptions{.fixed_rows = true});
    table->resize(300, 200);
    table->setColumnWidth(0, 200);
    table->setRowHeight(0, 60);
    table->setShowGrid(false);
    table->item(0, 0)->setForeground(QColor("#ff0000"));
    table->selectRow(0);

    const QImage image = qv::testkit::render(*table);
    const QRect cell =
        table->visualRect(table->model()->index(0, 0)).translated(table->viewport()->mapTo(table.get(), QPoint(0, 0)));
    const QColor ground = image.pixelColor(cell.left() + 2, cell.top() + 2);
    const QList<int> rows = ink_rows(image, cell.adjusted(1, 1, -1, -1), ground);
    ASSERT_FALSE(rows.isEmpty());
    // Centred as a block: the ink of the two lines sits around the cell's middle.
    const double middle = (rows.first() + rows.last()) / 2.0;
    EXPECT_NEAR(middle, cell.center().y(), 4.0);
    // Two lines: a gap of ground between the bands, and together taller than one line.
    bool gap = false;
    for (int i = 1; i < rows.size(); ++i) gap = gap || rows[i] - rows[i - 1] > 1;
    EXPECT_TRUE(gap);
    // The selected row keeps the item's own red.
    bool red = false;
    for (int y : rows) {
        for (int x = cell.left(); x <= cell.right() && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            red = c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    }
    EXPECT_TRUE(red);
}

namespace {

// Two tables of the same texts; the second gets the delegate under test on its column.
struct SideBySide {
    std::unique_ptr<QTableWidget> base;
    std::unique_ptr<QTableWidget> other;
};

SideBySide side_by_side(const QStringList& cells)
{
    SideBySide out{table_of(cells), table_of(cells)};
    for (QTableWidget* t : {out.base.get(), out.other.get()}) {
        t->resize(260, 200);
        t->setColumnWidth(0, 200);
        for (int row = 0; row < t->rowCount(); ++row) t->setRowHeight(row, 50);
    }
    return out;
}

}  // namespace

TEST(DerivedDelegates, FallBackToTheBasePaintWhenTheirDataDoesNotApply)
{
    const QStringList cells = {QStringLiteral("Binance\nBybit"), QStringLiteral("a\nb\nc"), QStringLiteral("plain")};
    struct Case {
        const char* name;
        std::function<void(QTableWidget*)> install;
    };
    const QList<Case> cases = {
        {"line colours that colour no line",
         [](QTableWidget* t) {
             color_lines(t, {0}, [](const QString& line) -> std::optional<QString> {
                 return line == u"plain" ? std::optional<QString>(QString()) : std::nullopt;
             });
         }},
        {"brand lines without codes", [](QTableWidget* t) { brand_lines(t, 0); }},
        {"brand lines with fewer codes than lines",
         [](QTableWidget* t) {
             brand_lines(t, 0);
             set_brand_lines(t, 0, {{"binance"}, {"bybit", "okx"}, {"bybit", "okx"}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SideBySide pair = side_by_side(cells);
        c.install(pair.other.get());
        EXPECT_EQ(qv::testkit::render(*pair.base), qv::testkit::render(*pair.other));
    }
}

TEST(DerivedDelegates, DrawTheirOwnLinesWhenTheirDataApplies)
{
    const QStringList cells = {QStringLiteral("Binance\nBybit")};
    struct Case {
        const char* name;
        std::function<void(QTableWidget*)> install;
    };
    const QList<Case> cases = {
        {"coloured line",
         [](QTableWidget* t) {
             color_lines(t, {0}, [](const QString& line) -> std::optional<QString> {
                 return line == u"Bybit" ? std::optional<QString>(QStringLiteral("#00aa00")) : std::nullopt;
             });
         }},
        {"brand lines",
         [](QTableWidget* t) {
             brand_lines(t, 0);
             set_brand_lines(t, 0, {{"binance", "bybit"}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SideBySide pair = side_by_side(cells);
        c.install(pair.other.get());
        EXPECT_NE(qv::testkit::render(*pair.base), qv::testkit::render(*pair.other));
    }
}

TEST(BrandLinesDelegate, ANarrowLineKeepsOnlyItsMark)
{
    // A line with a mark keeps its text only with room for "WWWW…" beside the mark.
    auto render_with = [](const QString& text, int width) {
        auto table = table_of({text});
        table->resize(width + 60, 120);
        table->setColumnWidth(0, width);
        table->setRowHeight(0, 50);
        brand_lines(table.get(), 0);
        set_brand_lines(table.get(), 0, {{"bybit", "okx"}});
        return qv::testkit::render(*table);
    };
    EXPECT_EQ(render_with(QStringLiteral("Bybit\nOKX"), 40), render_with(QStringLiteral("\n"), 40));
    EXPECT_NE(render_with(QStringLiteral("Bybit\nOKX"), 200), render_with(QStringLiteral("\n"), 200));
}

TEST(SetRoles, WriteOnlyWhatDiffersAndSkipRowsWithoutItems)
{
    auto table = table_of({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    delete table->takeItem(1, 0);
    brand_lines(table.get(), 0);
    QSignalSpy writes(table->model(), &QAbstractItemModel::dataChanged);

    set_brand_lines(table.get(), 0, {{"okx"}, {"bybit"}});
    EXPECT_EQ(table->item(0, 0)->data(BRAND_LINES_ROLE).toStringList(), QStringList{"okx"});
    EXPECT_EQ(table->item(1, 0), nullptr);
    EXPECT_TRUE(table->item(2, 0)->data(BRAND_LINES_ROLE).toStringList().isEmpty());
    const int first = int(writes.count());
    set_brand_lines(table.get(), 0, {{"okx"}, {"bybit"}});
    EXPECT_EQ(writes.count(), first);
}
