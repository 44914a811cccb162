#pragma once

// Small layout helpers that the account dialogs share: grids of chips and cards, the info glyph,
// the caption-and-value rows of an invoice's facts, and bringing a dialog to the front or opening
// the one dialog of a kind.

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace qv::screens::account {

inline constexpr int PER_ROW = 4;

// Takes the widget out of its layout at once and deletes it later.
void drop_widget(QWidget* widget);
// Lays the widgets out `per_row` to a row, left to right and then top to bottom.
void place_in_grid(QGridLayout* grid, const QList<QWidget*>& widgets, int per_row = PER_ROW);
// The info glyph (14 px, info colour) of the footers and notices.
QLabel* info_glyph(QWidget* parent = nullptr);
// The value of a fact: plain text, right-aligned, selectable.
QLabel* fact_value(int px, bool bold, QWidget* parent = nullptr);
// The caption of a fact (12 px, muted) with its value right-aligned beside it.
QHBoxLayout* fact_row(const QString& caption, QLabel* value);
// Shows the dialog, raises it and activates it.
void raise_dialog(QWidget* dialog);

// Shows a new dialog that deletes itself when closed, and keeps it in `latest` until then.
template <class Dialog>
Dialog* show_owned(QPointer<Dialog>& latest, Dialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    latest = dialog;
    // Forgotten as soon as it finishes: a dialog waiting for its deletion is never raised again.
    QObject::connect(dialog, &QDialog::finished, dialog, [&latest, dialog] {
        if (latest == dialog) latest = nullptr;
    });
    raise_dialog(dialog);
    return dialog;
}

// The one dialog of its kind: the open one raised, else one made by `make` and shown.
template <class Dialog, class Make>
Dialog* open_once(QPointer<Dialog>& open, Make make)
{
    if (open) {
        raise_dialog(open);
        return open;
    }
    return show_owned(open, make());
}

}  // namespace qv::screens::account
