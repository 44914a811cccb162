#pragma once

// Building blocks of the program's forms and dialogs: coloured labels, transparent panes,
// dividers, captioned fields, choice chips, the main action button, a check mark in a disc, a
// numbered step header and QR images. Every part takes its colours from the palette active when
// it is built.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace qv::dialogs {

inline constexpr int QR_SIDE = 150;

// ---- layout ----

// Takes every item out of the layout (nested layouts too); their widgets are deleted later.
void clear_layout(QLayout* layout);
QLabel* label(const QString& text, int px, const QString& role = QStringLiteral("text"), bool bold = false,
              bool wrap = false, QWidget* parent = nullptr);
QFrame* divider(QWidget* parent = nullptr);
QWidget* pane(QWidget* parent = nullptr);
// A vertical layout on the widget, without margins.
QVBoxLayout* column(QWidget* widget, int spacing);
// A white, rounded QR_SIDE square to show a QR code in.
QLabel* qr_label(QWidget* parent = nullptr);

struct Field {
    QWidget* pane;
    QLabel* caption;
    QLabel* hint;  // null without a hint
};
// The caption (12 px, muted), the widget and an optional hint (11 px, faint, wrapped).
Field field(const QString& caption, QWidget* widget, const QString& hint = {});

// A two-state pill for choices such as currency and network.
QPushButton* chip(const QString& text, bool checked = false, QWidget* parent = nullptr);
// The main action button of an account dialog.
QPushButton* primary_button(const QString& text, int min_height = 32, QWidget* parent = nullptr);
// A filled disc of the fill colour with the check glyph at half the side, centred.
QPixmap check_disc(int side, const QString& fill, const QString& glyph);

// The module matrix of a text's QR code at error-correction level M.
struct QrMatrix {
    int version = 0;
    int size = 0;            // modules per side
    std::vector<bool> dark;  // row-major, size * size
    bool at(int row, int col) const { return dark[std::size_t(row) * size + col]; }
};
// None when the text cannot be encoded (too long for any symbol).
std::optional<QrMatrix> qr_matrix(const QString& text);
// A side x side image of the text's QR code with a quiet zone of four modules; a plain white
// image when the text cannot be encoded.
QPixmap qr_pixmap(const QString& text, int side);

// A numbered step header; `paint` marks the steps before the index done and the index current.
class Stepper {
public:
    explicit Stepper(const QStringList& keys);

    QHBoxLayout* layout() const { return layout_; }
    void paint(int current);
    const QList<QLabel*>& marks() const { return marks_; }
    const QList<QLabel*>& names() const { return names_; }

private:
    QHBoxLayout* layout_;
    QList<QLabel*> marks_;
    QList<QLabel*> names_;
};

}  // namespace qv::dialogs
