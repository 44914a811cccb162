/*
 * Places, fills and removes the small widgets of the account dialogs, leaving ownership to Qt
 * parents and layouts.
 */
#include "qv_term_desktop/screens/account/dialog_rows.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>

namespace qv::screens::account {

// Deletion waits for the event loop, so a widget can be dropped from within its own click handler.
// Until then it still exists, hence it is hidden and its layout place is freed at once for a
// replacement.
void drop_widget(QWidget* widget)
{
    widget->hide();
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(widget);
    widget->deleteLater();
}

void place_in_grid(QGridLayout* grid, const QList<QWidget*>& widgets, int per_row)
{
    for (int i = 0; i < widgets.size(); ++i) {
        // With four to a row, widget 5 lands in row 1, column 1. Cells are not emptied first, so
        // earlier widgets must already be dropped; `per_row` must not be zero.
        grid->addWidget(widgets[i], i / per_row, i % per_row);
    }
}

QLabel* info_glyph(QWidget* parent)
{
    auto* glyph = new QLabel(parent);
    glyph->setPixmap(design::pixmap(QStringLiteral("info"), design::colors().info, 14));
    glyph->setStyleSheet(QStringLiteral("background: transparent;"));
    return glyph;
}

QLabel* fact_value(int px, bool bold, QWidget* parent)
{
    QLabel* value = dialogs::label(QString(), px, QStringLiteral("text"), bold, false, parent);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return value;
}

// The row is returned without a parent: the caller must add it to another layout, which then owns
// it.
QHBoxLayout* fact_row(const QString& caption, QLabel* value)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(design::METRICS.gap_sm);
    row->addWidget(dialogs::label(caption, 12, QStringLiteral("text_muted")));
    row->addStretch(1);
    row->addWidget(value);
    return row;
}

void raise_dialog(QWidget* dialog)
{
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace qv::screens::account
