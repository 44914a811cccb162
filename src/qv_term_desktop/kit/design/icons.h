#pragma once

// Interface glyphs, exchange and brand logos and subscription-plan badges from the asset
// folder. Glyphs are single-colour shapes tinted with a palette colour; logos are drawn in
// their own colours. Results are memoised for the life of the process.

#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qv::design {

inline constexpr int SIZE = 16;

// The folder "assets" the program reads: beside the program when packaged, in the source tree
// otherwise. `set_asset_dir` points the lookups elsewhere (tools and tests) and forgets every
// memoised lookup and image.
QString asset_dir();
void set_asset_dir(const QString& dir);

// A square glyph tinted with the colour; fully transparent (never null) when the file is missing.
QPixmap pixmap(const QString& name, const QString& color, int size = SIZE, double ratio = 1.0);
QIcon icon(const QString& name, const QString& color, int size = SIZE, double ratio = 1.0);

// The logo file of a brand code for a dark or light ground, or an empty text when there is
// none. Codes are compared lower-cased; a code that is not a plain code (letters, digits, "_",
// "-", "." and no "..") never names a file.
QString brand_path(const QString& code, bool dark);
// The logo scaled to the size, untinted; a null pixmap when there is no file.
QPixmap brand_pixmap(const QString& code, bool dark = true, int size = SIZE, double ratio = 1.0);
// The same as an icon; an empty icon when there is no file.
QIcon brand(const QString& code, bool dark = true, int size = SIZE, double ratio = 1.0);

// The badge of a plan code ("free", "premium", "free_premium", "infinity", any case) scaled to
// the height; a null pixmap for other codes or a missing file.
QPixmap plan_badge(const QString& code, int height, double ratio = 1.0);

// The sorted glyph names that have a file.
QStringList available();
// The brand codes that have a logo.
QSet<QString> available_brands();

}  // namespace qv::design
