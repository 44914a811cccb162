#pragma once

// A PNG encoder for the glyph files of the style sheet. Qt's own image writer loads and asks
// every image-format plugin before it writes anything, which the start of the program would pay
// for its handful of glyphs; this writes the bytes directly.

#include <QByteArray>
#include <QImage>

namespace qv::design {

// The image as a PNG file: 8-bit RGBA (straight alpha), unfiltered rows, zlib-compressed. Empty
// for a null image.
QByteArray png_bytes(const QImage& image);

}  // namespace qv::design
