/*
 * Builds small styled Qt widgets for forms and dialogs, and paints QR codes and a check mark into
 * pixmaps. Palette colours are written into style sheets at build time, so a later palette change
 * leaves finished parts as they are; the step header can be recoloured, because paint() reads the
 * palette again for its numbers and names. The captioned field and the step header are assembled
 * from the plain label, pane and divider builders. A QR image takes two stages: text to a module
 * matrix, then matrix to dark cells on a white square.
 */
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qv::dialogs {

namespace {

// Shared by label() and Stepper::paint(), so a repainted step name differs from a fresh label only
// in colour and weight. Each arg() call fills the lowest-numbered marker left, so the calls must
// stay in marker order.
QString label_sheet(int px, const QString& color, bool bold)
{
    return QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; "
                          "font-weight: %3; }")
        .arg(color)
        .arg(px)
        .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal"));
}

}  // namespace

// ---- layout ----

void clear_layout(QLayout* layout)
{
    if (!layout) return;
    // Taking index 0 until takeAt() returns null empties the layout without tracking indexes that
    // shift on each removal.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget needs its own call.
        // deleteLater() keeps it alive until control returns to the event loop, which lets a slot
        // of a widget in this very layout trigger the clearing.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        // A nested layout is itself the layout item, so it must be emptied before the delete below
        // destroys it; otherwise its widgets would stay behind under their parent.
        if (QLayout* inner = item->layout()) clear_layout(inner);
        delete item;
    }
}

QLabel* label(const QString& text, int px, const QString& role, bool bold, bool wrap, QWidget* parent)
{
    auto* out = new QLabel(text, parent);
    // Fixes the format, so text that contains markup is shown literally instead of being detected
    // as rich text.
    out->setTextFormat(Qt::PlainText);
    out->setStyleSheet(label_sheet(px, design::colors().role(role), bold));
    out->setWordWrap(wrap);
    return out;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    // The visible line is the background of a frame one pixel high, not a QFrame shape, so its
    // colour comes from the style sheet alone.
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }").arg(design::colors().border));
    return line;
}

QWidget* pane(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setAttribute(Qt::WA_TranslucentBackground);
    // A rule without a selector also reaches child widgets, so a child that needs a background
    // must set it in its own style sheet.
    box->setStyleSheet(QStringLiteral("background: transparent;"));
    return box;
}

QVBoxLayout* column(QWidget* widget, int spacing)
{
    // Passing the widget installs the layout on it, so the widget must not have a layout yet.
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* qr_label(QWidget* parent)
{
    auto* qr = new QLabel(parent);
    qr->setFixedSize(QR_SIDE, QR_SIDE);
    qr->setStyleSheet(QStringLiteral("QLabel { background: #FFFFFF; border-radius: 6px; }"));
    return qr;
}

Field field(const QString& caption, QWidget* widget, const QString& hint)
{
    // The pane starts without a parent; the caller has to place it in a layout or give it one.
    Field out{pane(), nullptr, nullptr};
    auto* column = new QVBoxLayout(out.pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    out.caption = label(caption, 12, QStringLiteral("text_muted"), false, false, out.pane);
    column->addWidget(out.caption);
    // Adding the widget to this layout reparents it to the pane, so deleting the pane deletes the
    // widget too.
    column->addWidget(widget);
    if (!hint.isEmpty()) {
        out.hint = label(hint, 11, QStringLiteral("text_faint"), false, true, out.pane);
        column->addWidget(out.hint);
    }
    return out;
}

QPushButton* chip(const QString& text, bool checked, QWidget* parent)
{
    const design::Palette& c = design::colors();
    auto* button = new QPushButton(text, parent);
    // The style sheet below selects on this name, so the name and both selectors have to change
    // together.
    button->setObjectName(QStringLiteral("topupChip"));
    button->setCheckable(true);
    button->setChecked(checked);
    button->setMinimumHeight(30);
    button->setCursor(Qt::PointingHandCursor);
    // One arg() call with five strings fills all markers in a single pass, and %4 is used twice:
    // the accent colours both the background and the border of a checked chip.
    button->setStyleSheet(QStringLiteral("QPushButton#topupChip { background: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 6px; padding: 0 12px; min-height: 28px; }"
                                         "QPushButton#topupChip:checked { background: %4; color: %5; "
                                         "border: 1px solid %4; font-weight: bold; }")
                              .arg(c.surface_2, c.text, c.border, c.accent, c.accent_text));
    return button;
}

QPushButton* primary_button(const QString& text, int min_height, QWidget* parent)
{
    const design::Palette& c = design::colors();
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("topupPrimary"));
    button->setMinimumHeight(min_height);
    // The arg() calls fill %1 and %2, then %3, then %4 and %5, because each takes the lowest
    // markers left. A min_height of 32 puts 30px into the sheet.
    button->setStyleSheet(QStringLiteral("QPushButton#topupPrimary { background: %1; color: %2; border: none; "
                                         "border-radius: 6px; font-weight: bold; padding: 0 16px; min-height: %3px; }"
                                         "QPushButton#topupPrimary:disabled { background: %4; color: %5; }")
                              .arg(c.accent, c.accent_text)
                              .arg(min_height - 2)
                              .arg(c.surface_3, c.text_faint));
    return button;
}

QPixmap check_disc(int side, const QString& fill, const QString& glyph)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; clearing it keeps the corners outside the disc
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(fill));
    painter.drawEllipse(QRectF(0, 0, side, side));
    const int half = side / 2;
    // Integer division: a side of 20 gives a glyph of 10 at offset 5. A side of 21 gives the same
    // numbers, with the odd pixel left over at the right and bottom.
    const int at = (side - half) / 2;
    painter.drawPixmap(QRect(at, at, half, half), design::pixmap(QStringLiteral("check"), glyph, half));
    // The painter is still in scope here, so it has to be ended before the image is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

std::optional<QrMatrix> qr_matrix(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Whole 8-bit mode: any text, NUL bytes included, goes in as it is.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return std::nullopt;
    QrMatrix out;
    out.version = code->version;
    out.size = code->width;
    out.dark.resize(std::size_t(out.size) * out.size);
    // In libqrencode only the lowest bit of a module's byte says dark. The other bits describe the
    // module's role and must be masked off, or light modules would count as dark.
    for (std::size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = (code->data[i] & 1) != 0;
    return out;
}

QPixmap qr_pixmap(const QString& text, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(QStringLiteral("#FFFFFF")));
    if (const auto matrix = qr_matrix(text)) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        const QColor ink(QStringLiteral("#0B0B0B"));
        // Four modules of quiet zone on each side.
        const double step = double(side) / (matrix->size + 8);
        const int cell = int(step) + 1;  // one pixel more, so neighbouring modules leave no gap
        for (int r = 0; r < matrix->size; ++r) {
            for (int c = 0; c < matrix->size; ++c) {
                if (!matrix->at(r, c)) continue;
                // Each position is computed from its index and then truncated, so rounding errors
                // do not add up along a row. With a side of 150 and 21 modules, step is 150 / 29,
                // about 5.17, and cell is 6: column 0 starts at pixel 20 and column 1 at 25.
                painter.fillRect(int((c + 4) * step), int((r + 4) * step), cell, cell, ink);
            }
        }
    }
    return QPixmap::fromImage(image);
}

// ---- Stepper ----

Stepper::Stepper(const QStringList& keys) : layout_(new QHBoxLayout)
{
    layout_->setSpacing(8);
    for (int i = 0; i < keys.size(); ++i) {
        // The marks have no colours until paint() runs, so it has to be called once after
        // construction.
        auto* mark = new QLabel(QString::number(i + 1));
        mark->setFixedSize(20, 20);
        mark->setAlignment(Qt::AlignCenter);
        auto* name = label(t(keys[i]), 13);
        layout_->addWidget(mark);
        layout_->addWidget(name);
        // Dividers go only between steps and share the spare width equally; three keys give two
        // dividers.
        if (i + 1 < keys.size()) layout_->addWidget(divider(), 1);
        marks_.append(mark);
        names_.append(name);
    }
    layout_->addStretch(0);
}

void Stepper::paint(int current)
{
    const design::Palette& c = design::colors();
    for (int i = 0; i < marks_.size(); ++i) {
        // With three steps and current = 1, the first shows a tick, the second a lit 2 with a bold
        // name, and the third a muted 3. A current equal to the number of steps marks all of them
        // done.
        const bool done = i < current;
        const bool lit = done || i == current;
        marks_[i]->setText(done ? QStringLiteral("✓") : QString::number(i + 1));
        // The radius of 10 is half the fixed side of 20 set in the constructor, which makes the
        // mark a circle.
        marks_[i]->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; font-weight: bold; }")
                .arg(lit ? c.accent : c.surface_3, lit ? c.accent_text : c.text_muted));
        names_[i]->setStyleSheet(label_sheet(13, i == current ? c.text : c.text_muted, i == current));
    }
}

}  // namespace qv::dialogs
