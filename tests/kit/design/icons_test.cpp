/*
 * Checks how glyphs, brand logos and plan badges are looked up on disk, tinted, scaled and
 * memoised. The fixture points the lookups at an empty temporary folder; a test writes the files
 * it needs, asks for pixmaps and reads single pixels or sizes back. Misses are memoised too, so a
 * file has to be written before its name is first looked up. The last test runs without the
 * fixture and goes through the program's own assets.
 */
#include "qv_term_desktop/kit/design/icons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace qv::design {
namespace {

// The square covers 4 to 20 on a 24 canvas at half opacity. One image thus offers an empty border,
// a tintable area and an alpha that tinting must preserve.
constexpr const char* SQUARE_SVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
    R"(<rect x="4" y="4" width="16" height="16" fill="#000000" fill-opacity="0.5"/></svg>)";

// A scratch asset folder the icon lookups are pointed at for one test.
class ScratchAssets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Must be read before set_asset_dir below replaces it, as TearDown puts it back.
        previous = asset_dir();
        // Neither QFile nor QImage::save creates missing folders, so these must exist before the
        // first write.
        for (const char* sub : {"icons/ui", "icons/brand", "icons/plan"}) QDir(dir.path()).mkpath(QLatin1String(sub));
        set_asset_dir(dir.path());
    }
    // Without this, ProgramAssets would look for its glyphs in a scratch folder that is already
    // gone.
    void TearDown() override { set_asset_dir(previous); }

    // rel is relative to the scratch folder. A failed ASSERT leaves only this helper: the test is
    // marked as failed but carries on. The file is closed on return, so a lookup right after it
    // sees all the bytes.
    void write(const QString& rel, const QByteArray& bytes)
    {
        QFile f(dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void write_png(const QString& rel, int w, int h, QColor color = Qt::blue)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(color);
        ASSERT_TRUE(img.save(dir.filePath(rel), "PNG"));
    }

    // Deleted with its contents when the fixture is destroyed, which is after TearDown.
    QTemporaryDir dir;
    QString previous;
};

// Converts to non-premultiplied pixels, so half-opaque red reads as red 255 with alpha 128 and not
// as a red already scaled by its alpha.
QImage argb(const QPixmap& pm)
{
    return pm.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Also true for an image without pixels, so a caller that expects a real pixmap has to check for
// null separately.
bool fully_transparent(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) return false;
    return true;
}

TEST_F(ScratchAssets, MissingGlyphIsTransparentAtTheRequestedSide)
{
    const QPixmap pm = pixmap(QStringLiteral("nothing-here"), QStringLiteral("#ff0000"), 16, 2.0);
    ASSERT_FALSE(pm.isNull());
    // width() counts device pixels: side 16 at ratio 2.0 gives 32.
    EXPECT_EQ(pm.width(), 32);
    EXPECT_EQ(pm.devicePixelRatio(), 2.0);
    EXPECT_TRUE(fully_transparent(argb(pm)));
    // A side of 0 is raised to one pixel, so the result is still a valid pixmap.
    EXPECT_EQ(pixmap(QStringLiteral("x"), QStringLiteral("#ff0000"), 0, 1.0).width(), 1);
}

TEST_F(ScratchAssets, GlyphsAreTintedKeepingTheirOpacityAndSvgWins)
{
    write(QStringLiteral("icons/ui/box.svg"), SQUARE_SVG);
    write_png(QStringLiteral("icons/ui/box.png"), 10, 10);  // the SVG is preferred
    const QImage img = argb(pixmap(QStringLiteral("box"), QStringLiteral("#ff0000"), 24));
    ASSERT_EQ(img.width(), 24);
    const QColor inside = QColor::fromRgba(img.pixel(12, 12));
    EXPECT_EQ(inside.red(), 255);
    EXPECT_EQ(inside.green(), 0);
    // Half of 255 is about 128. The PNG is fully opaque, so an alpha of 255 here would mean that
    // it had been chosen over the SVG.
    EXPECT_NEAR(inside.alpha(), 128, 2);
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);  // outside the square: untouched
    EXPECT_EQ(icon(QStringLiteral("box"), QStringLiteral("#ff0000")).availableSizes().value(0), QSize(16, 16));
}

TEST_F(ScratchAssets, PngGlyphIsFittedAndCentred)
{
    write_png(QStringLiteral("icons/ui/bar.png"), 20, 10);
    const QImage img = argb(pixmap(QStringLiteral("bar"), QStringLiteral("#00ff00"), 20));
    // The 20x10 image already fits the width of 20, so it fills rows 5 to 14. Row 2 lies above it
    // and row 10 inside it.
    EXPECT_EQ(qAlpha(img.pixel(10, 2)), 0);  // above the centred bar
    EXPECT_EQ(qAlpha(img.pixel(10, 10)), 255);
    EXPECT_EQ(QColor(img.pixel(10, 10)).green(), 255);
}

TEST_F(ScratchAssets, LookupsAreMemoisedMissesIncluded)
{
    // This miss happens before the file exists. The same pixmap must come back once it does.
    const QPixmap before = pixmap(QStringLiteral("late"), QStringLiteral("#ffffff"));
    write(QStringLiteral("icons/ui/late.svg"), SQUARE_SVG);
    EXPECT_EQ(pixmap(QStringLiteral("late"), QStringLiteral("#ffffff")).cacheKey(), before.cacheKey());
    // A colour not asked for before still finds nothing, so the miss is remembered for the name
    // and not just for one finished pixmap.
    EXPECT_TRUE(fully_transparent(argb(pixmap(QStringLiteral("late"), QStringLiteral("#eeeeee")))));
}

TEST_F(ScratchAssets, EveryArgumentTellsMemoisedGlyphsApart)
{
    write(QStringLiteral("icons/ui/box.svg"), SQUARE_SVG);
    write(QStringLiteral("icons/ui/box2.svg"), SQUARE_SVG);
    const QString name = QStringLiteral("box");
    const QString color = QStringLiteral("#ff0000");
    // Copies of a pixmap share their cacheKey, so equal keys mean that the memoised one came back
    // and different keys that another was made.
    const qint64 base = pixmap(name, color, 16, 1.0).cacheKey();
    EXPECT_EQ(pixmap(name, color, 16, 1.0).cacheKey(), base);
    const struct {
        const char* what;
        QPixmap other;
    } cases[] = {
        {"name", pixmap(QStringLiteral("box2"), color, 16, 1.0)},
        {"colour", pixmap(name, QStringLiteral("#00ff00"), 16, 1.0)},
        {"size", pixmap(name, color, 17, 1.0)},
        {"ratio", pixmap(name, color, 16, 1.25)},
    };
    for (const auto& c : cases) EXPECT_NE(c.other.cacheKey(), base) << c.what;
    EXPECT_EQ(pixmap(name, color, 16, 1.25).devicePixelRatio(), 1.25);
    write_png(QStringLiteral("icons/brand/w-okx.png"), 8, 8);
    const QPixmap logo = brand_pixmap(QStringLiteral("okx"), true);
    ASSERT_FALSE(logo.isNull());
    // The code's case is folded before the memo is consulted, so both spellings share one entry.
    EXPECT_EQ(brand_pixmap(QStringLiteral("OKX"), true).cacheKey(), logo.cacheKey());
    EXPECT_NE(brand_pixmap(QStringLiteral("okx"), true, 20).cacheKey(), logo.cacheKey());
}

TEST_F(ScratchAssets, BrandLogoFollowsTheGroundAndRefusesOddCodes)
{
    write_png(QStringLiteral("icons/brand/w-okx.png"), 32, 16);
    write(QStringLiteral("icons/brand/u-okx.svg"), SQUARE_SVG);
    write_png(QStringLiteral("icons/brand/b-bybit.png"), 8, 8);
    write_png(QStringLiteral("icons/brand/u-bybit.png"), 8, 8);
    write_png(QStringLiteral("icons/brand/plain.png"), 8, 8);
    const QString brand_dir = dir.filePath(QStringLiteral("icons/brand/"));
    struct Case {
        const char* code;
        bool dark;
        const char* file;  // empty: no logo
    };
    // On a dark ground w- is preferred, on a light one b-, and u- stands in when the preferred one
    // is absent: okx has no b- file and bybit no w- file. Codes with slashes, dots or spaces and
    // the empty code yield no path.
    const Case cases[] = {
        {"OKX", true, "w-okx.png"},
        {"okx", false, "u-okx.svg"},
        {"bybit", false, "b-bybit.png"},
        {"bybit", true, "u-bybit.png"},
        {"gate", true, ""},
        {"../brand/u-okx", true, ""},
        {"a..b", true, ""},
        {"ok x", true, ""},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        const QString expected = *c.file ? brand_dir + QLatin1String(c.file) : QString();
        EXPECT_EQ(brand_path(QLatin1String(c.code), c.dark), expected) << c.code << " dark=" << c.dark;
    }
    const QPixmap wide = brand_pixmap(QStringLiteral("okx"), true, 16);
    EXPECT_EQ(wide.size(), QSize(16, 8));  // fitted, not padded to a square
    EXPECT_EQ(brand_pixmap(QStringLiteral("okx"), false, 16, 2.0).size(), QSize(32, 32));
    EXPECT_TRUE(brand_pixmap(QStringLiteral("gate")).isNull());
    EXPECT_TRUE(brand(QStringLiteral("gate")).isNull());
    EXPECT_FALSE(brand(QStringLiteral("okx")).isNull());
    // okx has two files but counts once, and plain.png is left out because it carries none of the
    // prefixes.
    EXPECT_EQ(available_brands(), (QSet<QString>{QStringLiteral("okx"), QStringLiteral("bybit")}));
}

TEST_F(ScratchAssets, PlanBadgesByCode)
{
    write_png(QStringLiteral("icons/plan/free.png"), 40, 20, Qt::gray);
    write_png(QStringLiteral("icons/plan/premium.png"), 60, 20, Qt::yellow);
    struct Case {
        const char* code;
        int width;  // at height 10; 0: no badge
    };
    // Badges are scaled to height 10 with their proportions kept: 40x20 becomes 20 wide and 60x20
    // becomes 30. FREE_PREMIUM contains both names and must get the premium badge. infinity has no
    // file in this folder, so it yields a null pixmap just like the unknown gold.
    const Case cases[] = {{"free", 20}, {"FREE_PREMIUM", 30}, {"Premium", 30}, {"infinity", 0}, {"gold", 0}};
    for (const Case& c : cases) {
        const QPixmap badge = plan_badge(QLatin1String(c.code), 10);
        EXPECT_EQ(badge.isNull() ? 0 : badge.width(), c.width) << c.code;
    }
    EXPECT_EQ(plan_badge(QStringLiteral("free"), 10, 2.0).height(), 20);
}

TEST_F(ScratchAssets, AvailableGlyphsAreSortedAndDistinct)
{
    write(QStringLiteral("icons/ui/b.svg"), SQUARE_SVG);
    write_png(QStringLiteral("icons/ui/b.png"), 4, 4);
    write_png(QStringLiteral("icons/ui/a.png"), 4, 4);
    write(QStringLiteral("icons/ui/notes.txt"), "x");
    // b exists in both formats but is listed once, and the text file is ignored.
    EXPECT_EQ(available(), (QStringList{"a", "b"}));
}

// The names are listed by hand, so a glyph that a screen starts to use is covered only once it is
// added here.
TEST(ProgramAssets, EveryGlyphTheScreensAskForAndEveryLogoExists)
{
    const QStringList have = available();
    for (const char* name : {"activity",
                             "arrow-left",
                             "arrow-left-right",
                             "bell",
                             "check",
                             "chevron-down",
                             "chevron-left",
                             "chevron-right",
                             "chevron-up",
                             "chevrons-left",
                             "chevrons-right",
                             "copy",
                             "dash",
                             "download",
                             "info",
                             "list",
                             "lock",
                             "maximize",
                             "minimize",
                             "moon",
                             "pencil",
                             "plus",
                             "refresh-cw",
                             "search",
                             "settings-hex",
                             "share",
                             "star",
                             "star-fill",
                             "sun",
                             "sunset",
                             "trade",
                             "trash-2",
                             "triangle-alert",
                             "wallet",
                             "x"}) {
        EXPECT_TRUE(have.contains(QLatin1String(name))) << name;
        // Being listed proves only that a file exists; this also catches one that fails to load or
        // draws nothing.
        EXPECT_FALSE(fully_transparent(argb(pixmap(QLatin1String(name), QStringLiteral("#ffffff"), 24)))) << name;
    }
    const QSet<QString> brands = available_brands();
    for (const char* code :
         {"bybit", "gateio", "okx", "hyperliquid", "aster", "telegram", "whatsapp", "x", "reddit", "facebook"}) {
        EXPECT_TRUE(brands.contains(QLatin1String(code))) << code;
        EXPECT_FALSE(brand_pixmap(QLatin1String(code), false).isNull()) << code;
    }
    for (const char* plan : {"free", "premium", "infinity"}) {
        EXPECT_FALSE(plan_badge(QLatin1String(plan), 18).isNull()) << plan;
    }
}

}  // namespace
}  // namespace qv::design
