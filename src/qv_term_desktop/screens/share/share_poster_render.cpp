/*
 * Makes the poster in two passes: poster_layout measures and positions everything without
 * painting, then render paints the result over the background. Placer appends each text to the
 * layout's list and returns a copy with its measured width, from which the next piece in the row
 * gets its x. Rows sit at fixed heights, while the QR square and its caption are counted from the
 * canvas's right and bottom edges. render therefore has to load the background first and pass its
 * real size to the layout.
 */
#include "qv_term_desktop/screens/share/share_poster_render.h"

#include "qv_term_desktop/kit/design/lru_cache.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv::screens::share {

namespace {

constexpr double LEFT = 70;
// A label over a number sits with its baseline this far above the number's capital letters.
constexpr double LABEL_GAP = 14;
// Links a user has shared in one run are few; the bound only keeps a long run from growing.
constexpr qsizetype QR_CACHE_BOUND = 16;

// Zero counts as profit. The reference stays valid because both colours are namespace-level
// constants.
const QColor& sign_color(const Decimal& value)
{
    return value.sign() >= 0 ? POSTER_PROFIT : POSTER_LOSS;
}

// Places texts and keeps them in drawing order.
class Placer {
public:
    // Keeps a reference, so the list must outlive the placer.
    explicit Placer(QList<PosterText>& out) : out_(out) {}

    // The text with its line's left end and top there; a copy comes back (the list may move).
    PosterText at(const QString& text, const QFont& font, const QColor& color, double x, double top)
    {
        // The width is the advance, not the inked area, so blanks at the ends count and pieces set
        // side by side keep the font's own spacing.
        out_.append(PosterText{text, font, color, QPointF(x, top), QFontMetricsF(font).horizontalAdvance(text)});
        return out_.last();
    }

    // A label over a number already placed: its baseline LABEL_GAP above the number's capitals.
    PosterText over(const PosterText& number, const QString& text, const QFont& font, const QColor& color)
    {
        const QFontMetricsF digits(number.font);
        // The top plus the ascent is the number's baseline, and less the capital height it is the
        // top of its digits. With a top of 600, an ascent of 140 and capitals of 105, that is 635,
        // so the label's baseline falls at 621.
        const double baseline = number.top_left.y() + digits.ascent() - digits.capHeight() - LABEL_GAP;
        return at(text, font, color, LEFT, baseline - QFontMetricsF(font).ascent());
    }

private:
    QList<PosterText>& out_;
};

// Words joined into lines of at most `width` pixels; a single longer word stands alone.
QStringList broken_lines(const QString& text, const QFont& font, double width)
{
    const QFontMetricsF metrics(font);
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString joined = line.isEmpty() ? word : line + u' ' + word;
        // The first word of a line is taken whatever its width; without that, a word that is too
        // wide would first push out an empty line. With a width of 100, a blank of 5 and words of
        // 60, 30 and 50, the first two share a line (95) and the third starts another.
        if (line.isEmpty() || metrics.horizontalAdvance(joined) <= width) {
            line = joined;
        } else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty()) {
        lines << line;
    }
    return lines;
}

void place_legs(Placer& place, const PosterData& data)
{
    const QFont font = poster_font(DIGITS_FAMILY, 45, 400);
    const QString dot = QStringLiteral(" • ");
    double top = 420;
    for (const PosterLeg& leg : data.legs) {
        // x moves on by each piece's width, so exchange, side and market follow one another
        // without being measured beforehand.
        double x = LEFT;
        x += place.at(leg.exchange.toUpper(), font, POSTER_WHITE, x, top).width;
        x += place.at(dot, font, POSTER_WHITE, x, top).width;
        // Every side other than "long" gets the loss colour.
        const QColor& side = leg.side == u"long" ? POSTER_PROFIT : POSTER_LOSS;
        x += place.at(leg.side.toUpper(), font, side, x, top).width;
        x += place.at(dot, font, POSTER_WHITE, x, top).width;
        place.at(leg.market.toUpper(), font, POSTER_MUTED, x, top);
        top = 476;
    }
}

void place_spreads(Placer& place, const PosterData& data)
{
    // One known spread is enough for the whole block; the other then goes through spread_text
    // without a value.
    if (!data.entry_spread_pct && !data.exit_spread_pct) {
        return;
    }
    const QFont digits = poster_font(DIGITS_FAMILY, 60, 400);
    const QFont caption = poster_font(BRAND_FAMILY, 30, 300);
    place.at(t(u"poster.spread"), poster_font(BRAND_FAMILY, 35, 500), POSTER_WHITE, LEFT, 1032);
    const PosterText entry = place.at(spread_text(data.entry_spread_pct), digits, POSTER_WHITE, LEFT, 1118);
    // The row is chained from the entry's width: at 200 wide the arrow starts at 296, and if that
    // is 60 wide, the exit starts at 382. The exit's caption reuses exit_x, so it has to be placed
    // after this.
    const double arrow_x = LEFT + entry.width + 26;
    const PosterText arrow =
        place.at(QStringLiteral("→"), poster_font(BRAND_FAMILY, 60, 600), POSTER_WHITE, arrow_x, 1112);
    const double exit_x = arrow_x + arrow.width + 26;
    place.at(spread_text(data.exit_spread_pct), digits, POSTER_WHITE, exit_x, 1118);
    place.at(t(u"common.entry"), caption, POSTER_MUTED, LEFT, 1078);
    place.at(t(data.is_open ? u"poster.now" : u"common.exit"), caption, POSTER_MUTED, exit_x, 1078);
}

void place_times(Placer& place, const PosterData& data)
{
    const QFont period_font = poster_font(DIGITS_FAMILY, 45, 400);
    const QFont label_font = poster_font(BRAND_FAMILY, 30, 400);
    const QString label = t(u"poster.in_position");
    const double label_w = QFontMetricsF(label_font).horizontalAdvance(label);
    // The label shares its baseline with the period text.
    const double baseline = 1204 + QFontMetricsF(period_font).ascent();
    place.at(label, label_font, POSTER_MUTED, LEFT, baseline - QFontMetricsF(label_font).ascent());
    place.at(duration_text(data.duration()), period_font, POSTER_WHITE, LEFT + label_w + 18, 1204);

    const QFont small = poster_font(BRAND_FAMILY, 23, 400);
    place.at(t(u"poster.opened_at") + u' ' + moment_text(data.opened_at), small, POSTER_MUTED, LEFT, 1268);
    // The same moment is captioned as the closing time of a closed deal and as the poster's time
    // for an open one.
    const QString moment_label = t(data.is_open ? u"poster.moment_at" : u"poster.closed_at");
    place.at(moment_label + u' ' + moment_text(data.moment), small, POSTER_MUTED, LEFT, 1304);
}

void place_referral(Placer& place, PosterLayout& layout, const PosterData& data, QSize canvas)
{
    if (data.referral_url.isEmpty()) {
        return;
    }
    layout.qr_code = poster_qr(data.referral_url);
    if (!layout.qr_code) {
        // A link too long for any QR symbol: neither a blank square nor a caption pointing at it.
        return;
    }
    // Both offsets are 60 + 273 = 333, so on a canvas of 1000 by 1400 the square starts at (667,
    // 1067).
    const QRectF square(canvas.width() - (QR_MARGIN + QR_SIDE), canvas.height() - (QR_MARGIN + QR_SIDE), QR_SIDE,
                        QR_SIDE);
    layout.qr = square;
    const QFont font = poster_font(BRAND_FAMILY, 25, 500);
    const QStringList lines = broken_lines(t(u"poster.discount"), font, CAPTION_WIDTH);
    const QFontMetricsF metrics(font);
    // The caption grows upwards from 18 pixels above the square: with the square at 1067 and two
    // lines of 30, the first line's top is 989. Lines are centred on the square, and one of the
    // full 305 pixels reaches 16 beyond it on each side.
    double top = square.top() - 18 - metrics.lineSpacing() * lines.size();
    for (const QString& line : lines) {
        const double width = metrics.horizontalAdvance(line);
        place.at(line, font, POSTER_WHITE, square.center().x() - width / 2, top);
        top += metrics.lineSpacing();
    }
}

// A picture that loads keeps its own size, and only the plain fallback has POSTER_SIZE, so callers
// must take the size from the returned image. Both ways end in the same pixel format.
QImage canvas_for(const PosterData& data, const QString& background)
{
    QImageReader reader(background_path(background, data.profitable()));
    QImage picture = reader.read();
    if (picture.isNull()) {
        QImage plain(POSTER_SIZE, QImage::Format_ARGB32);
        plain.fill(POSTER_GROUND);
        return plain;
    }
    return picture.convertToFormat(QImage::Format_ARGB32);
}

void draw_text(QPainter& painter, const PosterText& text)
{
    painter.setFont(text.font);
    painter.setPen(text.color);
    // drawText with a point expects the baseline, not the top of the line, hence the conversion.
    painter.drawText(text.baseline(), text.text);
}

void draw_qr(QPainter& painter, const QRectF& square, const dialogs::QrMatrix& code)
{
    QPainterPath white;
    white.addRoundedRect(square, 12, 12);
    painter.fillPath(white, POSTER_WHITE);
    // The 8 extra modules are a light border of 4 on each side, which scanners need to find the
    // symbol. A code of 25 modules gives 273 / 33, about 8.27 pixels per module, and its first
    // module starts about 33 pixels inside the square.
    const double module = square.width() / (code.size + 8);
    // All dark modules as one path, so neighbours leave no seam between them.
    QPainterPath dark;
    // Should rounding make neighbouring modules overlap, winding fill still paints the overlap,
    // where the default odd-even rule would leave it out.
    dark.setFillRule(Qt::WindingFill);
    for (int row = 0; row < code.size; ++row) {
        for (int col = 0; col < code.size; ++col) {
            if (code.at(row, col)) {
                dark.addRect(
                    QRectF(square.left() + (col + 4) * module, square.top() + (row + 4) * module, module, module));
            }
        }
    }
    painter.fillPath(dark, POSTER_GROUND);
}

}  // namespace

QFont poster_font(const char* family, int px, int weight)
{
    QFont font(QString::fromLatin1(family));
    // Pixels rather than points, so the text keeps its size against the fixed coordinates whatever
    // the screen's resolution.
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QPoint PosterText::baseline() const
{
    // Fractions are cut off, not rounded: a top of 600 with an ascent of 139.6 gives 739.
    return QPoint(int(top_left.x()), int(top_left.y() + QFontMetricsF(font).ascent()));
}

// The pointer leads into texts, so it holds only as long as the layout lives and its list is
// unchanged.
const PosterText* PosterLayout::find(const QString& text) const
{
    for (const PosterText& piece : texts) {
        if (piece.text == text) {
            return &piece;
        }
    }
    return nullptr;
}

PosterLayout poster_layout(const PosterData& data, bool show_usd, QSize canvas)
{
    PosterLayout layout;
    Placer place(layout.texts);

    place.at(data.base + QStringLiteral(" / ") + data.quote, poster_font(BRAND_FAMILY, 85, 500), POSTER_WHITE, LEFT,
             240);

    // Without a direction an empty text of zero width is still placed, and the badge moves left to
    // 70 + 28 = 98. Any direction other than "convergence" reads as divergence.
    QString direction;
    if (data.direction) {
        direction = t(*data.direction == u"convergence" ? u"detail.arb.convergence" : u"detail.arb.divergence");
    }
    const double direction_w = place.at(direction, poster_font(BRAND_FAMILY, 35, 500), POSTER_MUTED, LEFT, 348).width;

    const QFont badge_font = poster_font(BRAND_FAMILY, 25, 500);
    const QString status = t(data.is_open ? u"poster.status.open" : u"poster.status.closed");
    const QFontMetricsF badge_metrics(badge_font);
    const double status_w = badge_metrics.horizontalAdvance(status);
    // The text gets 22 pixels at each side and 10 above and below. With a direction 200 wide and a
    // status 80 wide, the badge spans 298 to 422 and its text starts at 320.
    layout.badge.rect = QRectF(LEFT + direction_w + 28, 340, status_w + 44, badge_metrics.height() + 20);
    layout.badge.ink = data.is_open ? BADGE_OPEN_INK : BADGE_CLOSED_INK;
    layout.badge.fill = data.is_open ? BADGE_OPEN_FILL : BADGE_CLOSED_FILL;
    place.at(status, badge_font, layout.badge.ink, layout.badge.rect.center().x() - status_w / 2,
             layout.badge.rect.top() + 10);

    place_legs(place, data);

    // The sign of the dollar total colours the percentage as well, so the two can't differ in
    // colour.
    const QColor& result = sign_color(data.total_usd);
    const PosterText roi =
        place.at(signed_pct_text(data.roi_pct), poster_font(DIGITS_FAMILY, 150, 500), result, LEFT, 600);
    place.over(roi, t(u"detail.col.total"), poster_font(BRAND_FAMILY, 35, 400), POSTER_MUTED);
    // Hiding the dollar amounts leaves the other rows where they are, as no later position depends
    // on this one.
    if (show_usd) {
        place.at(signed_usd_text(data.total_usd), poster_font(DIGITS_FAMILY, 60, 400), result, LEFT, 762);
    }

    // Both values are required even when dollars are hidden, because the amount's sign gives the
    // percentage its colour.
    if (data.funding_pct && data.funding_usd) {
        const QColor& funding = sign_color(*data.funding_usd);
        const PosterText pct =
            place.at(signed_pct_text(*data.funding_pct), poster_font(DIGITS_FAMILY, 55, 500), funding, LEFT, 890);
        place.over(pct, t(u"poster.funding"), poster_font(BRAND_FAMILY, 30, 300), POSTER_MUTED);
        if (show_usd) {
            place.at(signed_usd_text(*data.funding_usd), poster_font(DIGITS_FAMILY, 50, 400), funding, LEFT, 950);
        }
    }

    place_spreads(place, data);
    place_times(place, data);
    place_referral(place, layout, data, canvas);
    return layout;
}

std::shared_ptr<const dialogs::QrMatrix> poster_qr(const QString& link)
{
    // One cache serves all calls. Shared ownership lets a layout go on using its matrix after the
    // cache has dropped the entry.
    static design::LruCache<QString, std::shared_ptr<const dialogs::QrMatrix>> cache(QR_CACHE_BOUND);
    return cache.get_or(link, [&link]() -> std::shared_ptr<const dialogs::QrMatrix> {
        auto code = dialogs::qr_matrix(link);
        return code ? std::make_shared<const dialogs::QrMatrix>(std::move(*code)) : nullptr;
    });
}

QImage render(const PosterData& data, const QString& background, bool show_usd)
{
    QImage image = canvas_for(data, background);
    const PosterLayout layout = poster_layout(data, show_usd, image.size());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QPainterPath badge;
    badge.addRoundedRect(layout.badge.rect, 10, 10);
    // The badge is painted before the texts, since its fill would otherwise cover the status. The
    // pen is centred on the outline, so the 2-pixel border reaches 1 pixel outside the rectangle.
    painter.fillPath(badge, layout.badge.fill);
    painter.setPen(QPen(layout.badge.ink, 2));
    painter.drawPath(badge);

    for (const PosterText& text : layout.texts) {
        draw_text(painter, text);
    }
    if (layout.qr && layout.qr_code) {
        draw_qr(painter, *layout.qr, *layout.qr_code);
    }
    return image;
}

}  // namespace qv::screens::share
