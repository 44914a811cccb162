/*
 * Checks that the column dialog changes a table the moment a box is toggled and that the change is
 * saved without a confirming step. A table is bound to the column store under a key, the dialog is
 * given the same table and key, and its boxes then hide or show columns while the store keeps
 * name, width and hidden state for each. The order matters: the per-user folder has to exist
 * before the store is first used, and a table is bound before a dialog opens on it.
 */
#include "qv_term_desktop/kit/dialogs/column_settings.h"
#include "qv_term_desktop/kit/widgets/columns.h"
#include "qv_term_desktop/kit/widgets/header.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include "support/testkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace qv::widgets;
using namespace qv::dialogs;
using qv::widgets::column_store;
using qv::widgets::ColumnStore;

namespace {

// The process-wide column store is made once per process, so every test of this file shares one
// per-user folder that outlives them all; each test uses its own table keys.
qv::testkit::TempUserFolder& shared_folder()
{
    // Made on the first call and never deleted, so no destructor removes the folder at exit while
    // the store might still use it.
    static auto* folder = new qv::testkit::TempUserFolder;
    return *folder;
}

class ColumnSettingsTest : public ::testing::Test {
protected:
    // Runs before each test body, and so before a test can make the first call to column_store().
    ColumnSettingsTest() { (void)shared_folder(); }

    // Builds an empty table whose columns are 60, 70, 80 and so on wide. The header is replaced
    // first because section widths belong to the header object and would be lost with the old one.
    // Binding comes last, when labels and widths are in place.
    static std::unique_ptr<QTableWidget> table(const QStringList& cols, const QString& key)
    {
        auto t = std::make_unique<QTableWidget>(0, int(cols.size()));
        t->setHorizontalHeader(new WrappingHeader(t.get()));
        t->setHorizontalHeaderLabels(cols);
        for (int c = 0; c < cols.size(); ++c) t->horizontalHeader()->resizeSection(c, 60 + 10 * c);
        column_store().bind(t.get(), key);
        return t;
    }
    static QStringList texts(const ColumnSettingsDialog& d)
    {
        QStringList out;
        for (const QCheckBox* box : d.boxes()) out << box->text();
        return out;
    }
    static QList<bool> checked(const ColumnSettingsDialog& d)
    {
        QList<bool> out;
        for (const QCheckBox* box : d.boxes()) out << box->isChecked();
        return out;
    }
    // Looks a button up by its translated text, so the tests do not depend on the wording of one
    // language. Gives null when no button carries that text.
    static QPushButton* button(const ColumnSettingsDialog& d, QStringView key)
    {
        for (QPushButton* b : d.findChildren<QPushButton*>()) {
            if (b->text() == qv::t(key)) return b;
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(ColumnSettingsTest, BoxesFollowTheLogicalColumnsAndPinTheFirst)
{
    auto t = table({"Name", "Spread\nnow", "Volume"}, QStringLiteral("cs.boxes"));
    // The number is the logical column plus one, so column 2 appears as "3" below.
    t->setHorizontalHeaderItem(2, nullptr);  // a column without a header item shows its number
    t->setColumnHidden(1, true);
    // The order on screen does not matter: the boxes keep the logical order.
    t->horizontalHeader()->moveSection(2, 0);

    ColumnSettingsDialog dialog({{QStringLiteral("Home"), t.get(), QStringLiteral("cs.boxes")}});
    // The line break in the header text becomes a space, because a box label has one line.
    EXPECT_EQ(texts(dialog), (QStringList{"Name", "Spread now", "3"}));
    EXPECT_EQ(checked(dialog), (QList<bool>{true, false, true}));
    // The first column cannot be hidden, so the table always keeps one visible column. Its box
    // stays checked and disabled, and the tip gives the reason.
    const QCheckBox* pinned = dialog.boxes()[PINNED_COL];
    EXPECT_FALSE(pinned->isEnabled());
    EXPECT_EQ(pinned->toolTip(), qv::t(u"columns.pinned_tip"));
    EXPECT_TRUE(dialog.boxes()[1]->toolTip().isEmpty());

    // "None" leaves the pinned column; "All" brings every column back.
    button(dialog, u"columns.none")->click();
    EXPECT_EQ(checked(dialog), (QList<bool>{true, false, false}));
    EXPECT_FALSE(t->isColumnHidden(0));
    EXPECT_TRUE(t->isColumnHidden(1));
    EXPECT_TRUE(t->isColumnHidden(2));
    button(dialog, u"columns.all")->click();
    EXPECT_EQ(checked(dialog), (QList<bool>{true, true, true}));
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(t->isColumnHidden(c)) << c;
}

TEST_F(ColumnSettingsTest, ATogglePersistsAndSurvivesARestart)
{
    const QString key = QStringLiteral("cs.persist");
    auto t = table({"Name", "Bid", "Ask"}, key);
    // The helper gave this column 80, so a saved 95 must come from the live table. Qt reports a
    // width of 0 for a hidden section, so the store has to take the width from before the hiding.
    t->horizontalHeader()->resizeSection(2, 95);
    {
        ColumnSettingsDialog dialog({{QStringLiteral("Home"), t.get(), key}});
        // The dialog is destroyed right after this without being accepted, so the checks below
        // show that the toggle alone hides the column and stores it.
        dialog.boxes()[2]->setChecked(false);
    }
    EXPECT_TRUE(t->isColumnHidden(2));
    const qv::wire::Json rows = column_store().data()[key.toStdString()];
    // One row for each column in logical order, so rows[2] belongs to "Ask". The size is asserted
    // before the rows are indexed.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["name"], "Ask");
    EXPECT_EQ(rows[2]["hidden"], true);
    // The hidden column's row keeps the width it had when it was last shown.
    EXPECT_EQ(rows[2]["w"], 95);

    // A new run reads the file afresh.
    ColumnStore next{qv::config::JsonStore(column_store().path())};
    QTableWidget again(0, 3);
    again.setHorizontalHeader(new WrappingHeader(&again));
    again.setHorizontalHeaderLabels({"Name", "Bid", "Ask"});
    next.bind(&again, key);
    EXPECT_TRUE(again.isColumnHidden(2));
    EXPECT_FALSE(again.isColumnHidden(1));
}

// The dialog shows the boxes of one table at a time and replaces them when the chooser changes.
// Each entry carries its own table and key, which decide where a toggle goes.
TEST_F(ColumnSettingsTest, TheChooserShowsEachTablesOwnColumns)
{
    auto first = table({"Name", "A", "B"}, QStringLiteral("cs.first"));
    auto second = table({"Pair", "Funding"}, QStringLiteral("cs.second"));
    second->setColumnHidden(1, true);
    ColumnSettingsDialog dialog({{QStringLiteral("One"), first.get(), QStringLiteral("cs.first")},
                                 {QStringLiteral("Two"), second.get(), QStringLiteral("cs.second")}});
    ASSERT_EQ(dialog.chooser()->count(), 2);
    EXPECT_EQ(dialog.chooser()->itemText(1), "Two");
    EXPECT_EQ(texts(dialog), (QStringList{"Name", "A", "B"}));

    dialog.chooser()->setCurrentIndex(1);
    EXPECT_EQ(texts(dialog), (QStringList{"Pair", "Funding"}));
    EXPECT_EQ(checked(dialog), (QList<bool>{true, false}));
    // The boxes now act on the second table only.
    dialog.boxes()[1]->setChecked(true);
    EXPECT_FALSE(second->isColumnHidden(1));
    EXPECT_EQ(column_store().data()["cs.second"][1]["hidden"], false);
    // Showing a table in the dialog saves nothing: without a toggle the first key has no entry.
    EXPECT_FALSE(column_store().has_saved(QStringLiteral("cs.first")));
}

TEST_F(ColumnSettingsTest, TheButtonCarriesItsGlyphAndTip)
{
    auto t = table({"Name"}, QStringLiteral("cs.button"));
    QWidget parent;
    // This local variable hides the fixture's helper of the same name, which is why the close
    // button is found with a loop below.
    ColumnSettingsButton button({{QStringLiteral("Home"), t.get(), QStringLiteral("cs.button")}}, &parent, 30);
    EXPECT_EQ(button.parentWidget(), &parent);
    EXPECT_EQ(button.toolTip(), qv::t(u"columns.tip"));
    EXPECT_EQ(button.size(), QSize(30, 30));
    EXPECT_EQ(button.iconSize(), QSize(16, 16));
    // Closing the dialog with its own button keeps what was changed and returns.
    ColumnSettingsDialog dialog({{QStringLiteral("Home"), t.get(), QStringLiteral("cs.button")}});
    // Shown instead of run with exec(), which would block here until the dialog is closed.
    dialog.show();
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == qv::t(u"common.close")) b->click();
    }
    // Closing counts as accepting, not as cancelling, because the changes have already been made.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
