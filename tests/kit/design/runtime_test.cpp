/*
 * Tests how a palette reaches a running application: its windows' stylesheets, the Qt palette, the
 * style and the fonts. The application sheet is set by the first application and then stays; a
 * later switch gives each window the new palette's sheet as its own, marked by the THEME_DRESSED
 * property. Palette, style and font are state of the whole process, so the tests that depend on
 * the current palette apply one first. The font tests cover loading on another thread, missing
 * folders and broken files.
 */
#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/runtime.h"

#include "support/event_pump.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QStyle>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <thread>

namespace qv::design {
namespace {

QApplication& app()
{
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Counts the style changes a widget goes through (a new own stylesheet is one).
class StyleChanges : public QObject {
public:
    // The watched widget must outlive neither more nor less than the test's scope; Qt drops the
    // filter when this object is destroyed.
    explicit StyleChanges(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::StyleChange) ++count;
        // Only observes: returning true would keep the event from the widget.
        return false;
    }
};

TEST(DesignRuntime, EarlierPreferenceNamesApplyTheirSuccessors)
{
    EXPECT_EQ(apply(app(), QStringLiteral("coal")).name, QStringLiteral("ink"));
    EXPECT_EQ(active()->name, QStringLiteral("ink"));
    EXPECT_EQ(apply(app(), QStringLiteral("day")).name, QStringLiteral("linen"));
    EXPECT_EQ(colors().name, QStringLiteral("linen"));
    // An unknown name is no error and falls back to ink, even though linen was active just before.
    EXPECT_EQ(apply(app(), QStringLiteral("garbage")).name, QStringLiteral("ink"));
}

TEST(DesignRuntime, TogglingDressesWindowsAndKeepsTheFirstApplicationSheet)
{
    apply(app(), QStringLiteral("ink"));
    const QString first_sheet = app().styleSheet();
    ASSERT_FALSE(first_sheet.isEmpty());

    QWidget shown;
    shown.resize(100, 60);
    shown.show();
    // Dressing happened on show, with no call on the window itself.
    EXPECT_EQ(shown.property(THEME_DRESSED).toString(), QStringLiteral("ink"));

    toggle(app());
    EXPECT_EQ(toggle(app()).name, QStringLiteral("sand"));
    // Two toggles went from ink over linen to sand, yet the application sheet is still the one
    // made for ink. The new colours arrive through each window's own sheet.
    EXPECT_EQ(app().styleSheet(), first_sheet);
    EXPECT_EQ(shown.property(THEME_DRESSED).toString(), QStringLiteral("sand"));
    EXPECT_EQ(shown.styleSheet(), sheet_for(SAND));

    // A window first shown after the switch must get the active palette, not that of the old
    // application sheet.
    QWidget later;
    later.resize(100, 60);
    later.show();
    EXPECT_EQ(later.property(THEME_DRESSED).toString(), QStringLiteral("sand"));
    EXPECT_EQ(later.styleSheet(), sheet_for(SAND));

    // Applying the active palette again restyles no window.
    StyleChanges changes(&shown);
    apply(app(), QStringLiteral("sand"));
    EXPECT_EQ(changes.count, 0);
}

TEST(DesignRuntime, ChildWidgetsRestyleOnASwitch)
{
    apply(app(), QStringLiteral("ink"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    edit->setFixedSize(120, 30);
    layout->addWidget(edit);
    window.show();
    // The middle of an empty field, away from its border, shows the plain fill colour.
    EXPECT_EQ(testkit::pixel_at(*edit, QPoint(60, 15)).name(), INK.surface_2);
    apply(app(), QStringLiteral("linen"));
    EXPECT_EQ(testkit::pixel_at(*edit, QPoint(60, 15)).name(), LINEN.surface_2);
}

TEST(DesignRuntime, DressingKeepsAndRestoresTheWidgetsOwnSheet)
{
    apply(app(), QStringLiteral("ink"));
    const QString own = QStringLiteral("QLabel { color: red; }");
    auto* window = new QWidget;
    window->setStyleSheet(own);
    window->show();
    // The palette's sheet comes first and the widget's own last, so that on equal specificity the
    // widget's rules win.
    EXPECT_TRUE(window->styleSheet().startsWith(sheet_for(INK)));
    EXPECT_TRUE(window->styleSheet().endsWith(own));

    toggle(app());  // linen
    EXPECT_TRUE(window->styleSheet().startsWith(sheet_for(LINEN)));
    EXPECT_TRUE(window->styleSheet().endsWith(own));

    // A sheet the widget sets while dressed becomes its own sheet.
    const QString replaced = QStringLiteral("QLabel { color: blue; }");
    // This overwrites the combined sheet, palette part included. The next switch must take the new
    // text as the widget's own and not bring back the one remembered from before.
    window->setStyleSheet(replaced);
    toggle(app());  // sand
    EXPECT_TRUE(window->styleSheet().endsWith(replaced));
    EXPECT_FALSE(window->styleSheet().contains(own));

    QWidget parent;
    // With a parent the widget is no longer a window, so the mark goes and its own sheet alone
    // remains. The parent also takes ownership and deletes it at the end of the test.
    window->setParent(&parent);
    EXPECT_FALSE(window->property(THEME_DRESSED).isValid());
    EXPECT_EQ(window->styleSheet(), replaced);
}

TEST(DesignRuntime, AWidgetPolishedBeforeItGetsAParentIsDressedThenStripped)
{
    apply(app(), QStringLiteral("ink"));
    auto* loose = new QLineEdit;
    // Without a parent the field counts as a window at this moment, so it is dressed like one.
    // Adding it to the layout below makes it a child of host, which must undo that.
    loose->ensurePolished();
    EXPECT_EQ(loose->property(THEME_DRESSED).toString(), QStringLiteral("ink"));
    QWidget host;
    (new QVBoxLayout(&host))->addWidget(loose);
    EXPECT_FALSE(loose->property(THEME_DRESSED).isValid());
    EXPECT_TRUE(loose->styleSheet().isEmpty());
}

TEST(DesignRuntime, StyleAndBaseFontAreSetOnlyOnce)
{
    apply(app(), QStringLiteral("ink"));
    EXPECT_TRUE(app().property(STYLED).toBool());
    // The application sheet wraps the style; without it the style itself shows.
    const QString sheet = app().styleSheet();
    // Removed only for the next check and put back at once, as later tests share the application.
    app().setStyleSheet(QString());
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    app().setStyleSheet(sheet);
    const QFont before = QApplication::font();
    QFont other(QStringLiteral("JetBrains Mono"));
    other.setPointSize(21);
    // Stands for a font chosen after the first application. A switch that set the base font again
    // would overwrite its 21 points.
    QApplication::setFont(other);
    toggle(app());
    EXPECT_EQ(QApplication::font().pointSize(), 21);
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("JetBrains Mono"));
    // The font belongs to the whole process, so it is restored for the tests that follow.
    QApplication::setFont(before);
}

TEST(DesignRuntime, QtPaletteFollowsTheDesignPalette)
{
    const QPalette pal = qt_palette(LINEN);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(pal.color(g, QPalette::Window).name(), LINEN.bg);
        EXPECT_EQ(pal.color(g, QPalette::Base).name(), LINEN.surface);
        EXPECT_EQ(pal.color(g, QPalette::ToolTipBase).name(), LINEN.surface_2);
        EXPECT_EQ(pal.color(g, QPalette::HighlightedText).name(), LINEN.text);
        EXPECT_EQ(pal.color(g, QPalette::Link).name(), LINEN.info);
        // name() leaves out the alpha channel, so the highlight's translucency needs a check of
        // its own. The tolerance covers the rounding of a stored alpha.
        EXPECT_NEAR(pal.color(g, QPalette::Highlight).alphaF(), 0.18, 0.01);
    }
    EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::Text).name(), LINEN.text_faint);
    EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::Button).name(), LINEN.bg);
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Midlight).name(), LINEN.text_muted);
    // The muted Midlight belongs to the active group alone; setting it for every group would fail
    // here.
    EXPECT_NE(pal.color(QPalette::Inactive, QPalette::Midlight).name(), LINEN.text_muted);
}

TEST(DesignRuntime, BaseFontIsTheInterfaceFamily)
{
    const QFont f = base_font();
    EXPECT_EQ(f.family(), TYPE.ui);
    EXPECT_EQ(f.pointSize(), TYPE.size_md);
    // The strategy is a set of flags, so it is masked and other flags may be set as well.
    EXPECT_EQ(f.styleStrategy() & QFont::PreferAntialias, QFont::PreferAntialias);
}

TEST(DesignFonts, FontsLoadedAheadOnAnotherThreadAreTheOnesTheInterfaceDrawsWith)
{
    {
        // The jthread joins when the block ends, so the loading is over before the checks after
        // it.
        const std::jthread loader = load_fonts_ahead();
        // Applied at once, most likely while the fonts still load: it waits for them.
        apply(app(), DEFAULT);
        // QFontInfo reports the family really used. QFont would return the requested name even if
        // a substitute were drawn.
        EXPECT_EQ(QFontInfo(QApplication::font()).family(), TYPE.ui);
    }
    QFont mono(TYPE.mono);
    EXPECT_EQ(QFontInfo(mono).family(), TYPE.mono);
    EXPECT_TRUE(load_fonts().contains(TYPE.brand));
}

TEST(DesignFonts, MissingFoldersGiveNoFamiliesAndNameEveryRole)
{
    const FontLoad none = load_fonts_from({QStringLiteral("/nonexistent/a"), QStringLiteral("/nonexistent/b")});
    EXPECT_TRUE(none.families.isEmpty());
    // The message names each role with its family, and also a folder that was searched.
    for (const char* part : {"brand Unbounded", "interface Inter", "mono JetBrains Mono", "/nonexistent/a"}) {
        EXPECT_TRUE(none.missing.contains(QLatin1String(part))) << part;
    }
}

TEST(DesignFonts, RefusedFilesAreSkippedAndTheProgramFontsLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile bad(dir.filePath(QStringLiteral("Broken.ttf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a font");
    bad.close();
    // The folder with the broken file comes first, so the search has to go on past the refusal to
    // find the real fonts.
    const FontLoad loaded = load_fonts_from({dir.path(), asset_dir() + QStringLiteral("/fonts")});
    for (const QString& family : {TYPE.brand, TYPE.ui, TYPE.mono}) {
        EXPECT_TRUE(loaded.families.contains(family)) << family.toStdString();
    }
    EXPECT_TRUE(loaded.missing.isEmpty()) << loaded.missing.toStdString();
    QStringList sorted = loaded.families;
    sorted.sort();
    // The families are returned in sorted order, whatever order the files were read in.
    EXPECT_EQ(loaded.families, sorted);

    const QStringList once = load_fonts();
    EXPECT_EQ(load_fonts(), once);
}

}  // namespace
}  // namespace qv::design
