#pragma once

// Tinted glyphs as PNG files for stylesheet rules, which take images only by file path.

#include <QString>

namespace qv::design {

inline constexpr int GLYPH_OVERSAMPLE = 4;

// The path (forward slashes) of a PNG holding the glyph tinted in the colour, drawn at four
// times the size the sheet shows it; an empty text when it cannot be written. The files live in
// a folder "qv-term-qss-*" of the system's temporary folder that is removed at process exit.
QString glyph(const QString& name, const QString& color, int size = 10);

// The folder the glyph files go to (created on first use).
QString glyph_dir();

}  // namespace qv::design
