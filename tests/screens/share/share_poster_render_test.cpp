/*
 * Checks the poster in two layers: poster_layout(), which places the texts, the badge and the QR
 * square, and render(), which paints them over a background. Layout tests find pieces by their
 * words and compare positions; picture tests count or sample pixels, often inside boxes taken from
 * the layout. Text widths depend on the loaded fonts, so positions that follow a text are worked
 * out from its measured width, while fixed ones are written as numbers. The canvas is 1122 by 1402
 * px.
 */
#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/share/share_poster_render.h"

#include "screens/share/share_fixture.h"
#include "support/widget_render.h"

#include <QFontMetricsF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv::screens::share;
using namespace share_fixture;
using qv::t;
using qv::contracts::BindingPairBlock;
using qv::testkit::pixel_at;

namespace {

class PosterRender : public testing::Test {
protected:
    void SetUp() override
    {
        // Pieces are looked up by their English words, and both the widths and the "Unbounded"
        // family depend on loaded fonts, so the two steps come before any layout.
        qv::i18n::set_language(QStringLiteral("en"));
        qv::design::load_fonts();
    }

    static PosterData data(const qv::contracts::BindingPairBlock& block, const QString& link = {})
    {
        // The moment is fixed, so an open deal begun at 10:00 has lasted 3 h 5 min 30 s, shown as
        // "3 h 5 min". A closed block uses its own closing time instead.
        return *poster_data(block, link, nullptr, utc("2025-01-30T13:05:30Z"));
    }
};

// How many pixels of the rectangle have that colour (within a small tolerance for the edges
// of antialiased glyphs, which blend the colour into the ground).
int count_colour(const QImage& image, const QRect& rect, const QColor& colour)
{
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence the <=. A channel
    // may differ by up to 5 and still count.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = pixel_at(image, x, y);
            if (std::abs(c.red() - colour.red()) < 6 && std::abs(c.green() - colour.green()) < 6 &&
                std::abs(c.blue() - colour.blue()) < 6) {
                ++n;
            }
        }
    }
    return n;
}

QRect box_of(const PosterText& text)
{
    const QFontMetricsF m(text.font);
    // A piece stores its width but no height, so the height comes from the font. toAlignedRect()
    // rounds outwards, which keeps partly covered edge pixels in the box.
    return QRectF(text.top_left, QSizeF(text.width, m.height())).toAlignedRect();
}

}  // namespace

TEST_F(PosterRender, PiecesFollowEachOtherAndLabelsSitOverTheirNumbers)
{
    BindingPairBlock block = open_block();
    // 3 - 5 = -2 USD of funding, and -2 / 200 gives the -1.00 % looked up below.
    block.leg_a->funding_usd = Decimal(3);
    block.leg_b->funding_usd = Decimal(-5);
    const PosterLayout layout = poster_layout(data(block));

    // find() returns a pointer, null when no piece has that text, so the layout is kept in a
    // variable while its pieces are read.
    const PosterText* title = layout.find(QStringLiteral("BTC / USDT"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->top_left, QPointF(70, 240));
    EXPECT_EQ(title->font.family(), "Unbounded");
    EXPECT_EQ(title->font.pixelSize(), 85);

    // Leg A's line: exchange, dot, side, dot, market, each starting where the one before ends.
    QList<PosterText> leg_a;
    for (const PosterText& piece : layout.texts) {
        // Leg A's pieces are picked by their shared top of 420 px; leg B's line lies 56 px lower,
        // at 476.
        if (piece.top_left.y() == 420) leg_a << piece;
    }
    ASSERT_EQ(leg_a.size(), 5);
    EXPECT_EQ(leg_a[0].text, "BYBIT");
    EXPECT_EQ(leg_a[2].text, "SHORT");
    EXPECT_EQ(leg_a[2].color, POSTER_LOSS);
    EXPECT_EQ(leg_a[4].text, "PERP");
    EXPECT_EQ(leg_a[4].color, POSTER_MUTED);
    for (int i = 1; i < leg_a.size(); ++i) {
        EXPECT_DOUBLE_EQ(leg_a[i].top_left.x(), leg_a[i - 1].top_left.x() + leg_a[i - 1].width);
    }
    EXPECT_EQ(layout.find(QStringLiteral("LONG"))->color, POSTER_PROFIT);
    EXPECT_EQ(layout.find(QStringLiteral("LONG"))->top_left.y(), 476);

    // The badge follows the direction by 28 px and is 22 px wider than its text on each side.
    const PosterText* direction = layout.find(t(u"detail.arb.convergence"));
    const PosterText* status = layout.find(QStringLiteral("Open"));
    ASSERT_TRUE(direction && status);
    EXPECT_DOUBLE_EQ(layout.badge.rect.left(), 70 + direction->width + 28);
    EXPECT_DOUBLE_EQ(layout.badge.rect.width(), status->width + 44);
    EXPECT_DOUBLE_EQ(layout.badge.rect.top(), 340);
    EXPECT_DOUBLE_EQ(status->top_left.x() + status->width / 2, layout.badge.rect.center().x());
    EXPECT_EQ(layout.badge.ink, BADGE_OPEN_INK);

    // A label over a number: its baseline 14 px above the number's capitals.
    const auto over = [&](const QString& label, const QString& number) {
        const PosterText* l = layout.find(label);
        const PosterText* n = layout.find(number);
        ASSERT_TRUE(l && n) << label.toStdString();
        const QFontMetricsF nm(n->font);
        // ascent() minus capHeight() is the space between the top of the text box and the top of
        // its capitals, so adding it to the piece's top gives the height where the figures visibly
        // begin.
        const double caps = n->top_left.y() + nm.ascent() - nm.capHeight();
        EXPECT_NEAR(l->baseline().y(), caps - 14, 1.0) << label.toStdString();
        EXPECT_EQ(l->top_left.x(), 70);
        EXPECT_EQ(l->color, POSTER_MUTED);
    };
    over(QStringLiteral("Total PnL"), QStringLiteral("+12.50 %"));
    over(QStringLiteral("Funding included"), QStringLiteral("-1.00 %"));
    EXPECT_EQ(layout.find(QStringLiteral("+12.50 %"))->top_left, QPointF(70, 600));
    EXPECT_EQ(layout.find(QStringLiteral("+25.00 USD"))->top_left, QPointF(70, 762));
    // Funding takes its colour from its own sign: it is a loss here although the deal's total is a
    // profit.
    EXPECT_EQ(layout.find(QStringLiteral("-1.00 %"))->color, POSTER_LOSS) << "funding -2 USD";
    EXPECT_EQ(layout.find(QStringLiteral("-2.00 USD"))->top_left, QPointF(70, 950));

    // "In position" shares its baseline with the period; the times come last.
    const PosterText* period = layout.find(QStringLiteral("3 h 5 min"));
    const PosterText* in_position = layout.find(QStringLiteral("In position"));
    ASSERT_TRUE(period && in_position);
    EXPECT_EQ(in_position->baseline().y(), period->baseline().y());
    EXPECT_DOUBLE_EQ(period->top_left.x(), 70 + in_position->width + 18);
    EXPECT_EQ(layout.find(QStringLiteral("Opened: 2025-01-30 10:00 UTC"))->top_left, QPointF(70, 1268));
    EXPECT_EQ(layout.find(QStringLiteral("As of: 2025-01-30 13:05 UTC"))->top_left, QPointF(70, 1304));
}

TEST_F(PosterRender, SpreadsOfAnOpenDealWithoutALiveRow)
{
    const PosterLayout layout = poster_layout(data(open_block()));
    const PosterText* entry = layout.find(QStringLiteral("0.85 %"));
    const PosterText* arrow = layout.find(QStringLiteral("→"));
    ASSERT_TRUE(entry && arrow);
    EXPECT_EQ(entry->top_left, QPointF(70, 1118));
    EXPECT_DOUBLE_EQ(arrow->top_left.x(), 70 + entry->width + 26);
    EXPECT_EQ(arrow->top_left.y(), 1112);
    // The columns are chained: the arrow starts 26 px after the entry figure, and the exit column
    // 26 px after the arrow.
    const double exit_x = arrow->top_left.x() + arrow->width + 26;
    // The exit text is empty and the caption over it says "Now".
    const PosterText* now = layout.find(QStringLiteral("Now"));
    ASSERT_TRUE(now);
    EXPECT_DOUBLE_EQ(now->top_left.x(), exit_x);
    EXPECT_EQ(now->top_left.y(), 1078);
    // An empty text cannot be told apart by its words, so the piece is sought by its place as
    // well. The caption sits 40 px higher, at 1078.
    bool empty_exit = false;
    for (const PosterText& piece : layout.texts) {
        empty_exit |= piece.text.isEmpty() && piece.top_left == QPointF(exit_x, 1118);
    }
    EXPECT_TRUE(empty_exit);
    EXPECT_FALSE(layout.find(QStringLiteral("Exit")));

    // A closed deal shows its own exit under "Exit"; without any spread there is no heading.
    const PosterLayout closed = poster_layout(data(closed_block()));
    EXPECT_TRUE(closed.find(QStringLiteral("Exit")));
    EXPECT_TRUE(closed.find(QStringLiteral("0.10 %")));
    EXPECT_EQ(closed.badge.fill, BADGE_CLOSED_FILL);
    EXPECT_TRUE(closed.find(QStringLiteral("Closed: 2025-01-31 14:05 UTC")));
    BindingPairBlock bare = open_block();
    // An open deal without a live row has no exit spread, so removing the entry leaves no spread
    // at all and the heading goes too.
    bare.entry_spread_pct.reset();
    EXPECT_FALSE(poster_layout(data(bare)).find(QStringLiteral("Spread")));
}

TEST_F(PosterRender, DollarAmountsCanBeHidden)
{
    BindingPairBlock block = open_block();
    // 3 + 4 = 7 USD, which is 3.5 % of the 200 USD margin; the percentages must stay when the
    // dollars go.
    block.leg_a->funding_usd = Decimal(3);
    block.leg_b->funding_usd = Decimal(4);
    const PosterData d = data(block);
    const PosterLayout with = poster_layout(d, true);
    const PosterLayout without = poster_layout(d, false);
    EXPECT_TRUE(with.find(QStringLiteral("+25.00 USD")));
    EXPECT_TRUE(with.find(QStringLiteral("+7.00 USD")));
    EXPECT_FALSE(without.find(QStringLiteral("+25.00 USD")));
    EXPECT_FALSE(without.find(QStringLiteral("+7.00 USD")));
    EXPECT_TRUE(without.find(QStringLiteral("+12.50 %")));
    EXPECT_TRUE(without.find(QStringLiteral("+3.50 %")));

    // In the picture: the profit colour where the total was written, and none once hidden.
    const QRect usd = box_of(*with.find(QStringLiteral("+25.00 USD")));
    EXPECT_GT(count_colour(render(d, QStringLiteral("glass"), true), usd, POSTER_PROFIT), 50);
    EXPECT_EQ(count_colour(render(d, QStringLiteral("glass"), false), usd, POSTER_PROFIT), 0);
}

TEST_F(PosterRender, ResultColourAndBackgroundFollowTheTotal)
{
    BindingPairBlock block = closed_block();
    // A result of exactly zero counts as a profit, so the poster gets the profit colour and the
    // "up" background.
    block.total_usd = Decimal(0);
    block.roi_pct = Decimal(0);
    const PosterData even = data(block);
    const QImage up = render(even);
    EXPECT_EQ(up.size(), POSTER_SIZE);
    EXPECT_EQ(up.format(), QImage::Format_ARGB32);
    const QRect roi = box_of(*poster_layout(even).find(QStringLiteral("+0.00 %")));
    EXPECT_GT(count_colour(up, roi, POSTER_PROFIT), 200);
    EXPECT_EQ(count_colour(up, roi, POSTER_LOSS), 0);

    // The sign is taken before rounding: -0.004 reads "-0.00 USD" yet counts as a loss. The ROI
    // stays 0, so its text and box are the same and roi fits both pictures.
    block.total_usd = Decimal::from_string("-0.004");
    const QImage down = render(data(block));
    EXPECT_GT(count_colour(down, roi, POSTER_LOSS), 200);
    EXPECT_TRUE(poster_layout(data(block)).find(QStringLiteral("-0.00 USD")));

    // The "up" and "down" pictures differ; both differ from the plain canvas.
    const QImage up_bg(background_path(QStringLiteral("glass"), true));
    ASSERT_FALSE(up_bg.isNull()) << "the WebP image plugin reads the backgrounds";
    EXPECT_EQ(up_bg.size(), POSTER_SIZE);
    // No text reaches this point near the top right corner, so the picture must show the
    // background's own pixel there. Both sides are compared in ARGB32, as the file may load in
    // another format.
    const QPoint corner(1100, 20);
    EXPECT_EQ(pixel_at(up, corner), pixel_at(up_bg.convertToFormat(QImage::Format_ARGB32), corner));
    EXPECT_NE(pixel_at(up, corner), pixel_at(down, corner));
    EXPECT_NE(pixel_at(up, corner), POSTER_GROUND);
}

TEST_F(PosterRender, MissingBackgroundGivesThePlainCanvas)
{
    QTemporaryDir empty;
    const QString previous = qv::design::asset_dir();
    qv::design::set_asset_dir(empty.path());
    const QImage image = render(data(open_block()), QStringLiteral("rings"));
    // Put back as soon as the picture is drawn, since later tests need the real pictures.
    qv::design::set_asset_dir(previous);
    EXPECT_EQ(image.size(), POSTER_SIZE);
    // 1121 and 1401 are the last column and row of the canvas; the fourth point lies at the top,
    // above the title.
    for (const QPoint p : {QPoint(0, 0), QPoint(1121, 0), QPoint(1121, 1401), QPoint(600, 20)}) {
        EXPECT_EQ(pixel_at(image, p), POSTER_GROUND);
    }
}

TEST_F(PosterRender, ReferralQrAndCaption)
{
    const PosterLayout plain = poster_layout(data(open_block()));
    EXPECT_FALSE(plain.qr);
    EXPECT_FALSE(plain.find(QStringLiteral("-10% on fees forever")));
    // The caption may be wrapped into several lines, so a shorter first line is looked for as well
    // as the full phrase.
    EXPECT_FALSE(plain.find(QStringLiteral("-10% on fees")));

    const QString link = QStringLiteral("https://t.me/QuenvaleVelthornBot?start=ref_12345");
    const PosterData d = data(open_block(), link);
    const PosterLayout layout = poster_layout(d);
    ASSERT_TRUE(layout.qr && layout.qr_code);
    // A square of 273 px whose right and bottom edges stay 60 px from the canvas edge (273 + 60 =
    // 333), so it starts at x 789 and y 1069.
    const QRectF square(1122 - 333, 1402 - 333, 273, 273);
    EXPECT_EQ(*layout.qr, square);

    // The caption's lines are centred over the square, the last ending 18 px above it.
    QList<PosterText> caption;
    for (const PosterText& piece : layout.texts) {
        // The left-hand texts start before x 700, so the start position alone picks out the
        // caption.
        if (piece.top_left.x() > 700) caption << piece;
    }
    ASSERT_FALSE(caption.isEmpty());
    QStringList words;
    for (const PosterText& line : caption) {
        words << line.text;
        EXPECT_LE(line.width, CAPTION_WIDTH);
        EXPECT_NEAR(line.top_left.x() + line.width / 2, square.center().x(), 0.01);
    }
    // Joining the lines with spaces must give the phrase back, wherever the font made it wrap.
    EXPECT_EQ(words.join(u' '), "-10% on fees forever");
    const double spacing = QFontMetricsF(caption.first().font).lineSpacing();
    // The last line's top plus one line spacing is its lower edge: 1069 - 18 = 1051.
    EXPECT_NEAR(caption.last().top_left.y() + spacing, square.top() - 18, 0.01);

    // In the picture: a white quiet zone, and the top-left finder module dark.
    const QImage image = render(d);
    // The square holds the code plus four blank modules on each side; with 33 modules that makes
    // 273 / 41, about 6.7 px each. Two modules in is the middle of the blank border, and 4.5 is
    // the centre of the code's first module, which a finder pattern makes dark.
    const double module = 273.0 / (layout.qr_code->size + 8);
    EXPECT_EQ(pixel_at(image, int(square.left() + 2 * module), int(square.top() + 2 * module)), POSTER_WHITE);
    EXPECT_EQ(pixel_at(image, int(square.left() + 4.5 * module), int(square.top() + 4.5 * module)), POSTER_GROUND);
    // The blank border at the opposite corner shows that the code ends where the square does.
    EXPECT_EQ(pixel_at(image, int(square.right() - 2 * module), int(square.bottom() - 2 * module)), POSTER_WHITE);
}

TEST_F(PosterRender, QrCodesAreEncodedOncePerLink)
{
    const QString link = QStringLiteral("https://quenvale.app/r/777");
    const auto first = poster_qr(link);
    ASSERT_TRUE(first);
    EXPECT_EQ(poster_qr(link), first) << "the second poster reuses the first encoding";
    const auto other = poster_qr(link + u'8');
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
    // Asking again after another link shows that the second encoding did not push out the first.
    EXPECT_EQ(poster_qr(link), first);
    // Level M: a 26-byte link fits version 2 (25 modules a side).
    EXPECT_EQ(first->size, 25);

    // A link no QR symbol can hold draws neither a square nor a caption pointing at it.
    const QString huge(3000, u'a');
    EXPECT_FALSE(poster_qr(huge));
    // The rest of the poster is still laid out; an unusable link costs just the code and its
    // caption.
    const PosterLayout layout = poster_layout(data(open_block(), huge));
    EXPECT_FALSE(layout.qr);
    EXPECT_FALSE(layout.find(QStringLiteral("-10% on fees forever")));
}
