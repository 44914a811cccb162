/*
 * Compares the kit's cell drawing, which keeps text layouts between paints, pixel by pixel with
 * plain style drawing. A Pair shows one model in two tables that differ in their delegate, and
 * each check grabs both viewports and expects equal images. Changes go to the shared model or to
 * both tables at once, and events are pumped before the next comparison. The look is process-wide,
 * so a guard resets it after the test that applies a design.
 */
#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/tables.h"

#include "support/testkit.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

using namespace qv::widgets;
namespace design = qv::design;

namespace {

// Draws every cell the style lays out through the style, text included: what the kept layouts
// must look like. Fixed rows draw their lines of several each on its own.
class StyleDrawn : public WordWrapDelegate {
public:
    using WordWrapDelegate::WordWrapDelegate;

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // In fixed rows a text with line breaks goes through the kit's own code in both tables, so
        // for those cells the comparison only shows that the two tables agree, not that they match
        // the style.
        if (!wraps() && index.data().toString().contains(u'\n')) {
            WordWrapDelegate::draw(painter, option, index);
            return;
        }
        // The qualified call skips WordWrapDelegate's painting and goes directly to Qt's.
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// Must be declared before the tables in a test, so that it is destroyed after them.
struct LookGuard {
    ~LookGuard()
    {
        design::set_active(nullptr);
        qApp->setStyleSheet(QString());
    }
};

struct CellCase {
    QString text;
    Qt::Alignment align;
    bool bold = false;
};

// Overflowing, eliding, wrapping and fitting texts in every alignment the tables use.
const QList<CellCase>& cases()
{
    // Each entry becomes one column of the model, so adding a case also widens the tables. The
    // list is static because the function hands out a reference to it.
    static const QList<CellCase> all = {
        {QStringLiteral("0.43"), Qt::AlignRight | Qt::AlignVCenter, true},
        {QStringLiteral("2 min ago\n2 min ago"), Qt::AlignCenter},
        {QStringLiteral("+0.0102% · 3:02:00 (8 h)\n+0.0102% · 3:02:01 (8 h)"), Qt::AlignCenter},
        {QStringLiteral("EX1:AS0USDT.P\nEX2:AS0USDT.P"), Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("one\ntwo\nthree\nfour"), Qt::AlignLeft | Qt::AlignTop},
        {QStringLiteral("one\ntwo\nthree\nfour"), Qt::AlignRight | Qt::AlignBottom},
        {QStringLiteral("Perp / Perp"), Qt::AlignHCenter | Qt::AlignTop},
        {QString(), Qt::AlignCenter},
        {QStringLiteral("10 250 003\n10 250 003"), Qt::AlignRight | Qt::AlignVCenter, true},
    };
    return all;
}

// Two tables over one model, one drawing its cells as the style does and one as the kit does.
struct Pair {
    QObject owner;  // holds the model, which the tables would otherwise take
    // Built from owner's address, so owner has to be declared first. Members are destroyed in
    // reverse order, so both views go before the model they show.
    QStandardItemModel& model = *new QStandardItemModel(4, int(cases().size()), &owner);
    std::unique_ptr<QTableView> styled;
    std::unique_ptr<QTableView> kept;

    explicit Pair(const TableOptions& options = {})
        : styled(build_view(&model, options)), kept(build_view(&model, options))
    {
        // Only this table gets the comparison delegate; the other keeps what build_view installed.
        // A view does not own its delegate, so the table is passed as its parent.
        styled->setItemDelegate(new StyleDrawn(styled.get()));
        for (int r = 0; r < model.rowCount(); ++r) {
            for (int c = 0; c < model.columnCount(); ++c) {
                const CellCase& cell = cases()[c];
                auto* item = new QStandardItem(cell.text);
                item->setTextAlignment(cell.align);
                // Rows 0 and 2 are bold and green, rows 1 and 3 plain, so one column holds the
                // same text in two fonts. A layout kept by text alone would then be wrong in half
                // of the rows.
                if (cell.bold && r % 2 == 0) {
                    QFont font;
                    font.setBold(true);
                    item->setFont(font);
                    item->setForeground(QColor(QStringLiteral("#1f9d55")));
                }
                model.setItem(r, c, item);
            }
        }
        for (QTableView* view : {styled.get(), kept.get()}) {
            view->resize(1000, 260);
            // Fixed sections keep the heights set below from being recomputed from the contents.
            view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            // Widths run from 60 to 156 and heights from 22 to 58, so texts meet both cramped and
            // roomy cells. Together they take 972 by 160 pixels, within the 1000 by 260 of the
            // view before its headers, as a grab shows only what is visible.
            for (int c = 0; c < model.columnCount(); ++c) view->setColumnWidth(c, 60 + 12 * c);
            for (int r = 0; r < model.rowCount(); ++r) view->setRowHeight(r, 22 + 12 * r);
            // One selected row brings the highlighted text colours into the comparison.
            view->selectRow(1);
            view->show();
        }
        qv::testkit::pump(20);
    }

    void expect_same(const char* what) const
    {
        const QImage a = styled->viewport()->grab().toImage();
        const QImage b = kept->viewport()->grab().toImage();
        // A fatal failure here leaves this function only; the calling test goes on to its next
        // step.
        ASSERT_EQ(a.size(), b.size()) << what;
        EXPECT_TRUE(a == b) << what;
    }

    template <typename F>
    void change(F&& f)
    {
        // Both tables get the same change, otherwise the images would differ for a reason
        // unrelated to the kept layouts.
        for (QTableView* view : {styled.get(), kept.get()}) f(*view);
        qv::testkit::pump(20);
    }
};

}  // namespace

TEST(CellText, DrawsEveryTextAsTheStyleDoesInEachLook)
{
    LookGuard guard;
    for (const bool fixed : {false, true}) {
        // The whole sequence runs for both kinds of rows, because they draw texts of several lines
        // by different paths.
        const TableOptions options{.fixed_rows = fixed};
        {
            Pair pair(options);
            pair.expect_same(fixed ? "fixed rows without a design" : "without a design");
            // Drawn again from the kept layouts.
            pair.kept->viewport()->repaint();
            pair.expect_same("repainted");
        }
        for (const design::Palette* palette : {&design::INK, &design::SAND}) {
            design::apply(*qApp, *palette);
            qv::testkit::pump(10);
            // Built after the design is applied and dropped before the next one, so each pass
            // starts with no layouts kept from another look.
            Pair pair(options);
            pair.expect_same(fixed ? "fixed rows with a design" : "with a design");
        }
        // Clears the design inside the loop as well, since the second pass begins with a check
        // without one.
        design::set_active(nullptr);
        qApp->setStyleSheet(QString());
    }
}

TEST(CellText, AKeptLayoutGoesWhenTextFontWidthOrHeightChange)
{
    // One pair lives through all the steps, so a stale layout from any earlier step would still be
    // there to be drawn.
    Pair pair;
    pair.expect_same("first");
    pair.model.item(0, 1)->setText(QStringLiteral("20 min ago\n3 h ago"));
    qv::testkit::pump(20);
    pair.expect_same("text");
    QFont big;
    big.setPointSize(big.pointSize() + 3);
    pair.model.item(2, 3)->setFont(big);
    qv::testkit::pump(20);
    pair.expect_same("font");
    // Column 3 shrinks from 96 to 40 pixels, which forces its text to be broken or cut
    // differently.
    pair.change([](QTableView& view) { view.setColumnWidth(3, 40); });
    pair.expect_same("width");
    // Row 3 drops from 58 to 16 pixels, too low for several lines.
    pair.change([](QTableView& view) { view.setRowHeight(3, 16); });
    pair.expect_same("height");
    // The padding narrows the room for text while the column widths and row heights stay as they
    // were, so cell size alone cannot tell that a layout is out of date.
    pair.change([](QTableView& view) {
        view.setStyleSheet(QStringLiteral("QTableView::item { padding: 0 9px; border: none; }"));
    });
    pair.expect_same("style sheet");
}
