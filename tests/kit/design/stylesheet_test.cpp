/*
 * Tests the stylesheet text built from a palette and then its effect on real widgets. The text
 * tests look for selectors, tints and glyph files, and for placeholders left unfilled. The
 * StyledFields tests put the ink sheet on a host window, change a child's property or state, and
 * judge the result by rendered pixels or the resolved font.
 */
#include "qv_term_desktop/kit/design/stylesheet.h"

#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace qv::design {
namespace {

// Returns what stands between the quotes of each url("...") in the order found, repeats included.
// An unquoted url is not matched.
QStringList image_paths(const QString& sheet)
{
    static const QRegularExpression url(QStringLiteral("url\\(\"([^\"]+)\"\\)"));
    QStringList out;
    for (auto it = url.globalMatch(sheet); it.hasNext();) out << it.next().captured(1);
    return out;
}

TEST(DesignStylesheet, CarriesEveryHookForEveryPalette)
{
    const char* hooks[] = {
        "QLineEdit#headerField",      "QComboBox#headerField",
        "QLineEdit#cellField",        "QSpinBox#compactField",
        "QPushButton#pickerField",    "QFrame#popupList",
        "QWidget#popupBody",          "QPushButton#pagerButton",
        "QLabel#fieldCaption",        "QTabBar#shellTabBar",
        "QLineEdit[error=\"true\"]",  "QComboBox[error=\"true\"]",
        "QLineEdit[picked=\"true\"]", "QPushButton#pickerField[compact=\"true\"]",
        "QLineEdit[echoMode=\"2\"]",  "qproperty-drawBase: 0",
    };
    for (const Palette* p : {&INK, &LINEN, &SAND, &LEGACY}) {
        const QString sheet = build(*p);
        for (const char* hook : hooks) {
            EXPECT_TRUE(sheet.contains(QLatin1String(hook))) << p->name.toStdString() << ": " << hook;
        }
        // Matches a brace pair around a single bare word, such as {loss}. A real rule body has
        // spaces and a colon inside its braces, so it doesn't match.
        EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral("\\{[a-z0-9_]+\\}"))))
            << "unfilled placeholder in " << p->name.toStdString();
        EXPECT_TRUE(sheet.contains(QStringLiteral("QComboBox[error=\"true\"] { border: 1px solid ") + p->loss));
    }
    EXPECT_EQ(QLatin1String(HEADER_FIELD), QStringLiteral("headerField"));
    EXPECT_EQ(QLatin1String(PAGER_BUTTON), QStringLiteral("pagerButton"));
}

TEST(DesignStylesheet, DerivedTintsAndGlyphImages)
{
    const QString sheet = build(INK);
    EXPECT_TRUE(sheet.contains(QStringLiteral("selection-background-color: rgba(91, 143, 201, 0.18)")));
    // Same tint as the selection above at half its weight, 0.09 against 0.18.
    EXPECT_TRUE(sheet.contains(QStringLiteral("background: rgba(91, 143, 201, 0.09)")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("border: 1px solid rgba(255, 255, 255, 0.55)")));
    // The selected row's padding is one less so that its 1 px edges add no height.
    EXPECT_TRUE(sheet.contains(QStringLiteral("padding: 3px 8px; }")));

    const QStringList images = image_paths(sheet);
    ASSERT_FALSE(images.isEmpty());
    QStringList names;
    for (const QString& path : images) {
        // Building the sheet has already written the images, so each path must lead to an existing
        // file.
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        EXPECT_FALSE(path.contains(QLatin1Char('\\')));
        names << QFileInfo(path).fileName();
    }
    // A name joins the glyph, its colour without the # and its size, so a changed tint or size
    // shows up here as a missing name.
    EXPECT_TRUE(names.contains(QStringLiteral("chevron-down-a6a6a6-10.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("chevron-up-e8e8e8-7.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("chevron-down-e8e8e8-7.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("check-000000-12.png")));
}

TEST(DesignStylesheet, NoFontFamilyButThePasswordMonospaceStack)
{
    const QString sheet = build(SAND);
    // Exactly one declaration is allowed. Any other would override the application's base font for
    // the widgets it matches.
    EXPECT_EQ(sheet.count(QStringLiteral("font-family")), 1);
    EXPECT_TRUE(sheet.contains(QStringLiteral("QLineEdit[echoMode=\"2\"] { font-family: ") + TYPE.mono_stack() +
                               QStringLiteral("; }")));
}

TEST(DesignStylesheet, PalettesDifferOnlyInColoursAndGlyphFiles)
{
    // Replaces what may differ between palettes by fixed words. The URLs need a step of their own:
    // a name such as check-000000-12.png carries its colour without a #, which the hex pattern
    // would not find.
    auto neutral = [](QString sheet) {
        sheet.replace(QRegularExpression(QStringLiteral("url\\(\"[^\"]+\"\\)")), QStringLiteral("URL"));
        sheet.replace(QRegularExpression(QStringLiteral("rgba\\([^)]*\\)")), QStringLiteral("RGBA"));
        sheet.replace(QRegularExpression(QStringLiteral("#[0-9a-f]{6}\\b")), QStringLiteral("COLOR"));
        return sheet;
    };
    const QString ink = build(INK);
    const QString linen = build(LINEN);
    EXPECT_NE(ink, linen);
    // Once the colours are gone the texts must be equal, so a switch can't change a size, padding
    // or selector.
    EXPECT_EQ(neutral(ink), neutral(linen));
    EXPECT_EQ(build(INK), ink);  // stable for the same palette
}

// A combo box and a line edit under a host that carries the ink sheet. The layout makes both
// children of host, which deletes them; the two pointers only refer to them.
class StyledFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.setStyleSheet(build(INK));
        host.resize(220, 120);
        auto* layout = new QVBoxLayout(&host);
        combo = new QComboBox;
        combo->addItems({QStringLiteral("alpha"), QStringLiteral("beta")});
        combo->setFixedSize(160, 30);
        edit = new QLineEdit;
        layout->addWidget(combo);
        layout->addWidget(edit);
    }

    // Qt doesn't evaluate property selectors again when a property changes. Without this round
    // trip the widget would keep the look of the old value.
    static void repolish(QWidget* w)
    {
        w->style()->unpolish(w);
        w->style()->polish(w);
    }

    // The colour of the left border in the middle of the combo's height.
    QColor combo_edge()
    {
        const QImage img = testkit::render(*combo);
        return testkit::pixel_at(img, 0, img.height() / 2);
    }

    // Whether the drop-down area holds anything much lighter than the dark field: the arrow.
    bool arrow_drawn()
    {
        const QImage img = testkit::render(*combo);
        for (int y = 2; y < img.height() - 2; ++y) {
            // Searches the last 20 columns without the outer 2 pixels, so a light border isn't
            // taken for the arrow. At a width of 160 that is x from 140 to 157.
            for (int x = img.width() - 20; x < img.width() - 2; ++x) {
                // Lightness runs from 0 to 255.
                if (testkit::pixel_at(img, x, y).lightness() > 80) return true;
            }
        }
        return false;
    }

    QWidget host;
    QComboBox* combo = nullptr;
    QLineEdit* edit = nullptr;
};

TEST_F(StyledFields, ErrorPropertyDrawsTheLossBorderUntilCleared)
{
    EXPECT_EQ(combo_edge().name(), INK.border_strong);
    combo->setProperty("error", true);
    repolish(combo);
    EXPECT_EQ(combo_edge().name(), INK.loss);
    // The property is set to false and not removed: the selector asks for the value true, so false
    // is enough to end the match.
    combo->setProperty("error", false);
    repolish(combo);
    EXPECT_EQ(combo_edge().name(), INK.border_strong);
}

TEST_F(StyledFields, PasswordModeAloneUsesTheMonospaceFamily)
{
    host.ensurePolished();
    edit->ensurePolished();
    // Read after polishing, when the sheet and the parent's font have taken effect; it is the
    // value that normal mode must come back to.
    const QString inherited = edit->font().family();
    EXPECT_NE(inherited, TYPE.mono);
    edit->setEchoMode(QLineEdit::Password);
    // The echo mode is matched as a property as well, so the change needs a repolish before the
    // font follows.
    repolish(edit);
    EXPECT_EQ(edit->font().family(), TYPE.mono);
    edit->setEchoMode(QLineEdit::Normal);
    repolish(edit);
    EXPECT_EQ(edit->font().family(), inherited);
}

TEST_F(StyledFields, DisabledComboShowsNoArrow)
{
    EXPECT_TRUE(arrow_drawn());
    // No repolish here: the enabled state is looked at on each paint, unlike a property selector.
    combo->setEnabled(false);
    EXPECT_FALSE(arrow_drawn());
}

}  // namespace
}  // namespace qv::design
