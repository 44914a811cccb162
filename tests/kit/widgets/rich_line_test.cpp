#include "qv_term_desktop/kit/widgets/rich_line.h"

#include "support/testkit.h"

#include <QImage>

#include <gtest/gtest.h>

namespace qv::widgets {
namespace {

const QString SHORT = QStringLiteral("<span style=\"color:#ff0000\">O 1.00</span>");
const QString LONG = QStringLiteral("<span style=\"color:#ff0000\">O 1.00</span>&nbsp;&nbsp;<b>H 2.00 L 0.50</b>");

// Each text is laid out once for a font: showing it again, painting it and sizing it reuse that
// layout; a new text, a text no longer kept and a new font make another.
TEST(RichLine, LaysOutEachTextOncePerFont)
{
    RichLine line;
    line.setStyleSheet(QStringLiteral("font-size: 11px;"));
    line.resize(300, 20);
    line.show();
    testkit::pump(20);
    const int start = line.layouts();

    line.set_text(SHORT);
    const QSize short_size = line.sizeHint();
    EXPECT_EQ(line.layouts(), start + 1);
    line.set_text(LONG);
    const QSize long_size = line.sizeHint();
    EXPECT_GT(long_size.width(), short_size.width());
    EXPECT_EQ(line.layouts(), start + 2);
    line.set_text(SHORT);
    line.repaint();
    EXPECT_EQ(line.sizeHint(), short_size);
    EXPECT_EQ(line.layouts(), start + 2);  // kept

    // Enough other texts push the first one out.
    for (std::size_t i = 0; i < RichLine::KEPT; ++i) {
        line.set_text(QStringLiteral("O %1").arg(i));
    }
    const int filled = line.layouts();
    line.set_text(SHORT);
    EXPECT_EQ(line.layouts(), filled + 1);

    // A larger font (here from a style sheet, as the chart sets it) lays the text out again, wider.
    line.setStyleSheet(QStringLiteral("font-size: 22px;"));
    EXPECT_GT(line.sizeHint().width(), short_size.width());
    EXPECT_EQ(line.layouts(), filled + 2);
    EXPECT_EQ(line.text(), SHORT);
}

TEST(RichLine, PaintsItsTextAndNothingWhenEmpty)
{
    RichLine line;
    line.resize(200, 24);
    line.set_text(QStringLiteral("<span style=\"color:#ff0000\">&#9608;&#9608;&#9608;</span>"));
    auto has_red = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(has_red(line.grab().toImage()));
    line.clear();
    EXPECT_TRUE(line.text().isEmpty());
    EXPECT_EQ(line.sizeHint(), QSize(0, 0));
    EXPECT_FALSE(has_red(line.grab().toImage()));
}

}  // namespace
}  // namespace qv::widgets
