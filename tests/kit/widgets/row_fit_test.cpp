#include "qv_term_desktop/kit/widgets/row_fit.h"
#include "qv_term_desktop/kit/widgets/rows_model.h"
#include "qv_term_desktop/kit/widgets/tables.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

using namespace qv::widgets;

namespace {

const QString SHORT = QStringLiteral("0.12%");
const QString SHORT_TOO = QStringLiteral("0.13%");
const QString LONG = QStringLiteral("a much longer text that wraps onto several lines");

// A word-wrapping table of one row over a rows model, refitted as the live tables refit theirs.
struct FitTable {
    RowsModel* model = new RowsModel({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    std::unique_ptr<QTableView> table{build_view(model, TableOptions{})};

    FitTable()
    {
        table->resize(400, 300);
        for (int c = 0; c < 3; ++c) table->horizontalHeader()->resizeSection(c, 90);
        table->show();
        show({SHORT, SHORT, SHORT});  // new rows are all measured, then learnt at their first change
        show({SHORT_TOO, SHORT, SHORT});
    }

    int show(const QStringList& texts)
    {
        resize_changed_rows(table.get(), model->set_rows({cell_row(texts)}));
        return table->rowHeight(0);
    }
};

}  // namespace

// A changed cell that asks for the height it asked for before leaves the row as it is; one that
// asks for another height refits the row, also when it changed outside a frame in between.
TEST(RowFit, RefitsARowOnlyWhenAChangedCellAsksForAnotherHeight)
{
    FitTable f;
    const int one = f.table->rowHeight(0);
    ASSERT_TRUE(RowFit::of(f.table.get())->knows(0));

    f.table->setRowHeight(0, one + 7);  // a height a refit would undo
    EXPECT_EQ(f.show({SHORT, SHORT, SHORT}), one + 7) << "same hint: not measured again";

    const int wrapped = f.show({SHORT_TOO, LONG, SHORT});
    EXPECT_GT(wrapped, one + 7);
    EXPECT_EQ(f.show({SHORT_TOO, SHORT, SHORT}), one) << "the tall cell shrank back";

    // The first cell grows through a single-cell change, the next frame changes another cell.
    f.model->set_cell(0, 0, Qt::DisplayRole, LONG);
    EXPECT_EQ(f.show({LONG, SHORT_TOO, SHORT}), wrapped);
}

// What every hint stands on besides the cells: a column width, the font, the rows themselves.
TEST(RowFit, ForgetsItsHintsWhenWidthsFontsOrRowsChange)
{
    FitTable f;
    const int wrapped = f.show({LONG, SHORT, SHORT});
    RowFit* fit = RowFit::of(f.table.get());

    f.table->horizontalHeader()->resizeSection(0, 40);
    EXPECT_FALSE(fit->knows(0));
    EXPECT_GT(f.show({LONG, SHORT_TOO, SHORT}), wrapped) << "a narrower column wraps further";

    f.show({LONG, SHORT, SHORT});
    ASSERT_TRUE(fit->knows(0));
    QFont big = f.table->font();
    big.setPixelSize(big.pixelSize() > 0 ? big.pixelSize() * 2 : 30);
    f.table->setFont(big);
    EXPECT_FALSE(fit->knows(0));

    f.show({LONG, SHORT_TOO, SHORT});
    ASSERT_TRUE(fit->knows(0));
    f.model->set_rows({cell_row({SHORT, SHORT, SHORT}), cell_row({SHORT, SHORT, SHORT})});
    EXPECT_FALSE(fit->knows(0));
}
