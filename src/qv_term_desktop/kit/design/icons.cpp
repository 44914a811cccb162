/*
 * Finds glyphs, brand logos and plan badges in the asset directory, renders them for a logical
 * size and pixel ratio, and caches the results. A tinted glyph goes from `icon` through `pixmap`
 * to its file, a logo from `brand` through `brand_pixmap` to `brand_path`. Each step has its own
 * cache, so another size reuses the path already found, and a nested lookup does not touch the
 * cache being filled. Changing the asset directory empties all the caches together. The functions
 * that list names read the directory on each call.
 */
#include "qv_term_desktop/kit/design/icons.h"

#include "qv_term_desktop/kit/design/lru_cache.h"
#include "qv_term_desktop/runtime/process/app_icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <optional>

namespace qv::design {

namespace {

// What an image is looked up by. Cells ask for their glyphs on every paint, so the key is built
// from the arguments as they are, without formatting numbers into a text.
struct Key {
    QString name;
    QString variant;  // the tint colour, or the ground of a logo
    int size = 0;
    double ratio = 0.0;

    // The ratio is compared exactly, so images for 1.25 and 1.5 are separate entries.
    bool operator==(const Key&) const = default;
};

// Equality picks up a field added to Key by itself; this hash does not and has to be extended by
// hand, or keys differing only in that field collide.
size_t qHash(const Key& key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.variant, key.size, key.ratio);
}

struct Caches {
    LruCache<Key, QPixmap> pixmaps{512};
    LruCache<Key, QIcon> icons{512};
    LruCache<QString, QString> glyph_files{256};
    LruCache<Key, QString> brand_paths{128};
    LruCache<Key, QPixmap> brand_pixmaps{128};
    LruCache<Key, QIcon> brand_icons{128};
    LruCache<Key, QPixmap> badges{16};

    // A new cache has to be added here too, or it would keep images of the previous asset
    // directory and hold pixmaps after the application object is gone.
    void clear()
    {
        pixmaps.clear();
        icons.clear();
        glyph_files.clear();
        brand_paths.clear();
        brand_pixmaps.clear();
        brand_icons.clear();
        badges.clear();
    }
};

// Pixmaps must not outlive the application object: the caches are emptied when it goes.
Caches& caches()
{
    // Allocated on the heap so that no static destructor runs for it at exit; the post routine,
    // registered once, empties the contents instead.
    static Caches* c = [] {
        auto* made = new Caches;
        qAddPostRoutine([] { caches().clear(); });
        return made;
    }();
    return *c;
}

std::optional<QString>& asset_override()
{
    static std::optional<QString> dir;
    return dir;
}

// The ground part of a logo's key.
QString ground_of(bool dark)
{
    return dark ? QStringLiteral("d") : QStringLiteral("l");
}

// The side in device pixels, rounded down: 15 at ratio 1.5 gives 22. At least 1, so a pixmap of
// this side is never null.
int side_of(int size, double ratio)
{
    return std::max(1, static_cast<int>(size * ratio));
}

QString icons_dir(const char* sub)
{
    return asset_dir() + QStringLiteral("/icons/") + QLatin1String(sub);
}

// The first existing file among the candidates, or an empty text.
QString first_existing(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

QString glyph_file(const QString& name)
{
    return caches().glyph_files.get_or(name, [&] {
        const QString base = icons_dir("ui") + QLatin1Char('/') + name;
        // The order is the preference: SVG first, PNG only when there is no SVG.
        return first_existing({base + QStringLiteral(".svg"), base + QStringLiteral(".png")});
    });
}

// A code becomes part of a file name, so one with a slash or ".." is refused: "a.b-c" passes,
// "a/b" and an empty code do not.
bool is_plain_code(const QString& code)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return plain.match(code).hasMatch() && !code.contains(QStringLiteral(".."));
}

// Draws an image file into a square of that side: SVG fills it, PNG is fitted and centred.
void paint_file(QPainter& p, const QString& path, int side)
{
    if (path.endsWith(QStringLiteral(".svg"))) {
        QSvgRenderer renderer(path);
        renderer.render(&p, QRectF(0, 0, side, side));
        return;
    }
    const QImage img(path);
    if (img.isNull()) return;
    const QImage fitted = img.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centres the shorter side: a 40 x 20 image in a square of 20 becomes 20 x 10 and is drawn at
    // y = 5.
    p.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
}

// A glyph without a file gives a transparent square of the full size, unlike a logo, which gives a
// null pixmap.
QPixmap make_pixmap(const QString& name, const QString& color, int size, double ratio)
{
    const int side = side_of(size, ratio);
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    const QString path = glyph_file(name);
    if (!path.isEmpty()) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paint_file(p, path, side);
        // Every painted pixel takes the colour and keeps its own opacity.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(0, 0, side, side), QColor(color));
    }
    // Set only after painting, which works in device pixels. Size 16 at ratio 2 is painted as 32 x
    // 32 and then shown as 16; setting the ratio earlier would double the painter's coordinates.
    pm.setDevicePixelRatio(ratio);
    return pm;
}

// Logos keep their own colours, so nothing is tinted here. A PNG that is not square stays smaller
// than the square on one side and is not padded.
QPixmap make_brand_pixmap(const QString& code, bool dark, int size, double ratio)
{
    const QString path = brand_path(code, dark);
    if (path.isEmpty()) return {};
    const int side = side_of(size, ratio);
    QPixmap pm;
    if (path.endsWith(QStringLiteral(".svg"))) {
        pm = QPixmap(side, side);
        pm.fill(Qt::transparent);
        // The painter ends with this block, before the pixmap's ratio is changed and the pixmap
        // returned.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(path);
        renderer.render(&p, QRectF(0, 0, side, side));
    } else {
        const QPixmap src(path);
        if (src.isNull()) return {};
        pm = src.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    pm.setDevicePixelRatio(ratio);
    return pm;
}

// Ignores case and maps two codes to the premium badge; an unknown code gives an empty text, for
// which plan_badge returns a null pixmap.
QString badge_of(const QString& code)
{
    const QString c = code.toLower();
    if (c == u"free") return QStringLiteral("free");
    if (c == u"premium" || c == u"free_premium") return QStringLiteral("premium");
    if (c == u"infinity") return QStringLiteral("infinity");
    return {};
}

QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.svg"), QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

QString without_extension(const QString& file)
{
    // Both patterns in files_in have endings of four characters, so "copy.svg" becomes "copy".
    return file.left(file.size() - 4);
}

}  // namespace

QString asset_dir()
{
    if (asset_override()) return *asset_override();
    return qv::process::assets_dir();
}

void set_asset_dir(const QString& dir)
{
    asset_override() = dir;
    // Cached paths and images come from the former directory, so they go as soon as the new one is
    // set.
    caches().clear();
}

QPixmap pixmap(const QString& name, const QString& color, int size, double ratio)
{
    return caches().pixmaps.get_or(Key{name, color, size, ratio},
                                   [&] { return make_pixmap(name, color, size, ratio); });
}

QIcon icon(const QString& name, const QString& color, int size, double ratio)
{
    return caches().icons.get_or(Key{name, color, size, ratio},
                                 [&] { return QIcon(pixmap(name, color, size, ratio)); });
}

QString brand_path(const QString& code, bool dark)
{
    const QString c = code.toLower();
    if (!is_plain_code(c)) return {};
    // The path does not depend on size or ratio, so both keep their defaults in the key.
    return caches().brand_paths.get_or(Key{c, ground_of(dark)}, [&] {
        const QString dir = icons_dir("brand") + QLatin1Char('/');
        QStringList candidates;
        // The logo for the ground comes before the shared one, and PNG before SVG: on dark, "ab"
        // tries w-ab.png, w-ab.svg, u-ab.png, u-ab.svg.
        for (const char* prefix : {dark ? "w-" : "b-", "u-"}) {
            const QString base = dir + QLatin1String(prefix) + c;
            candidates << base + QStringLiteral(".png") << base + QStringLiteral(".svg");
        }
        return first_existing(candidates);
    });
}

QPixmap brand_pixmap(const QString& code, bool dark, int size, double ratio)
{
    // Lower case as in brand_path, so "AB" and "ab" share one entry.
    const Key key{code.toLower(), ground_of(dark), size, ratio};
    return caches().brand_pixmaps.get_or(key, [&] { return make_brand_pixmap(code, dark, size, ratio); });
}

QIcon brand(const QString& code, bool dark, int size, double ratio)
{
    const Key key{code.toLower(), ground_of(dark), size, ratio};
    return caches().brand_icons.get_or(key, [&] {
        const QPixmap pm = brand_pixmap(code, dark, size, ratio);
        // A missing logo gives a null icon, which callers can test for.
        return pm.isNull() ? QIcon() : QIcon(pm);
    });
}

QPixmap plan_badge(const QString& code, int height, double ratio)
{
    const QString badge = badge_of(code);
    if (badge.isEmpty()) return {};
    // Keyed by the badge, not the code, so "premium" and "free_premium" share an image.
    return caches().badges.get_or(Key{badge, {}, height, ratio}, [&] {
        const QPixmap src(icons_dir("plan") + QLatin1Char('/') + badge + QStringLiteral(".png"));
        if (src.isNull()) return QPixmap();
        // The width follows the height: a 60 x 20 source at height 16 and ratio 2 becomes 96 x 32.
        QPixmap pm = src.scaledToHeight(side_of(height, ratio), Qt::SmoothTransformation);
        pm.setDevicePixelRatio(ratio);
        return pm;
    });
}

QStringList available()
{
    QStringList names;
    for (const QString& file : files_in(icons_dir("ui"))) names << without_extension(file);
    // A glyph present as both SVG and PNG is listed once.
    names.removeDuplicates();
    names.sort();
    return names;
}

QSet<QString> available_brands()
{
    QSet<QString> codes;
    for (const QString& file : files_in(icons_dir("brand"))) {
        if (file.size() > 2 && file.at(1) == QLatin1Char('-')) {
            // "w-ab.png" loses its ending and its two-character prefix and gives "ab"; the set
            // merges the variants of one logo.
            codes.insert(without_extension(file).mid(2));
        }
    }
    return codes;
}

}  // namespace qv::design
