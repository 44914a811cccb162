#include "qv_term_desktop/kit/design/png_file.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace qv::design {
namespace {

// What the encoder writes reads back through Qt's own decoder pixel for pixel, the partly
// transparent edges of a glyph included, whatever the image's format and shape.
TEST(PngFile, ReadsBackAsTheSameImage)
{
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {{40, 40}, QImage::Format_ARGB32_Premultiplied},
        {{7, 3}, QImage::Format_ARGB32},
        {{1, 1}, QImage::Format_RGB32},
        {{300, 2}, QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case& c : cases) {
        QImage image(c.size, c.format);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixelColor(x, y,
                                    QColor((x * 37) % 256, (y * 91) % 256, (x + y) % 256, (x * 13 + y * 7) % 256));
            }
        }
        const QByteArray bytes = png_bytes(image);
        ASSERT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        QImage back;
        ASSERT_TRUE(back.loadFromData(bytes, "PNG")) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGBA8888), image.convertToFormat(QImage::Format_RGBA8888))
            << c.size.width() << "x" << c.size.height();
    }
    EXPECT_TRUE(png_bytes(QImage()).isEmpty());
}

}  // namespace
}  // namespace qv::design
