#pragma once

// Draws the share poster. `poster_layout` places every text, the status badge and the QR square
// on a canvas of a given size; `render` loads the background and paints that layout, so what a
// test reads from the layout is what the picture shows.

#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/screens/share/share_poster_rules.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace qv::screens::share {

inline const QColor POSTER_WHITE{0xFF, 0xFF, 0xFF};
inline const QColor POSTER_MUTED{0x87, 0x87, 0x87};
inline const QColor POSTER_PROFIT{0x2E, 0xCC, 0x71};
inline const QColor POSTER_LOSS{0xE7, 0x4C, 0x3C};
inline const QColor POSTER_GROUND{0x0B, 0x0B, 0x0B};  // plain canvas and QR modules
inline const QColor BADGE_OPEN_INK{0x9F, 0xCD, 0x90};
inline const QColor BADGE_OPEN_FILL{0x09, 0x16, 0x0D};
inline const QColor BADGE_CLOSED_INK{0xBE, 0x4E, 0x43};
inline const QColor BADGE_CLOSED_FILL{0x26, 0x0F, 0x0D};

inline constexpr int QR_SIDE = 273;
inline constexpr int QR_MARGIN = 60;
inline constexpr int CAPTION_WIDTH = 305;

// A font of the poster: family, size in pixels and weight.
QFont poster_font(const char* family, int px, int weight);

// One piece of text: its line's left end and top, and its advance width.
struct PosterText {
    QString text;
    QFont font;
    QColor color;
    QPointF top_left;
    double width = 0;
    // The baseline the text is drawn on: the top plus the font's ascent, in whole pixels.
    QPoint baseline() const;
};

struct PosterBadge {
    QRectF rect;
    QColor fill;
    QColor ink;
};

struct PosterLayout {
    QList<PosterText> texts;  // in drawing order
    PosterBadge badge;
    std::optional<QRectF> qr;  // the white square, only with an encodable referral link
    std::shared_ptr<const dialogs::QrMatrix> qr_code;

    // The first text equal to `text`, or null.
    const PosterText* find(const QString& text) const;
};

// The layout of the poster on a canvas of that size (the QR square and its caption keep to the
// canvas's right and bottom edges; everything else is placed at fixed coordinates).
PosterLayout poster_layout(const PosterData& data, bool show_usd = true, QSize canvas = POSTER_SIZE);

// The QR code of a link at error-correction level M, encoded once per link and kept for the
// next drawings; null when the link cannot be encoded.
std::shared_ptr<const dialogs::QrMatrix> poster_qr(const QString& link);

// The poster as a 32-bit ARGB image on the background of that kind for the deal's result (a
// plain dark canvas when the picture cannot be read).
QImage render(const PosterData& data, const QString& background = BACKGROUNDS.first(), bool show_usd = true);

}  // namespace qv::screens::share
