/*
 * Draws a framed pane whose look follows two flags, checked and locked. Both setters and the
 * palette-change handler end in restyle(), which rebuilds the whole style sheet from the current
 * colours. A left press emits clicked() but leaves the checked flag as it was, so the receiver
 * decides and calls set_checked() itself.
 */
#include "qv_term_desktop/screens/account/card.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace qv::screens::account {

Card::Card(QWidget* parent) : QFrame(parent), body_(new QVBoxLayout(this))
{
    // restyle() selects on this name. QLabel is a QFrame too, so a bare QFrame rule would also put
    // a border round the labels inside the card.
    setObjectName(QStringLiteral("accountCard"));
    const design::Metrics& m = design::METRICS;
    body_->setContentsMargins(m.gap_md, m.gap_sm, m.gap_md, m.gap_sm);
    body_->setSpacing(2);
    setCursor(Qt::PointingHandCursor);
    restyle();
}

void Card::set_checked(bool checked)
{
    if (checked_ == checked) return;
    checked_ = checked;
    restyle();
}

void Card::set_locked(bool locked)
{
    if (locked_ == locked) return;
    locked_ = locked;
    setCursor(locked ? Qt::ArrowCursor : Qt::PointingHandCursor);
    restyle();
}

void Card::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    // Locking does not disable the widget, so presses still arrive here and this test is what
    // keeps a locked card silent.
    if (event->button() == Qt::LeftButton && !locked_) emit clicked();
}

void Card::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void Card::restyle()
{
    const design::Palette& c = design::colors();
    const QString border = checked_ ? c.accent : c.border;
    // Hovering changes the border only on a card that is neither locked nor checked; a checked one
    // keeps its accent colour.
    const QString hover = locked_ ? border : c.border_strong;
    const QString sheet =
        (QStringLiteral("QFrame#accountCard { background: %1; border: 1px solid %2; border-radius: %3px; }"
                        "QFrame#accountCard:hover { border-color: %4; }")
             .arg(c.surface_2, border, QString::number(design::METRICS.radius_lg), checked_ ? border : hover));
    // Setting a sheet sends a palette change of its own: only a new sheet is set.
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

Card* choice_card(const QString& caption, const QString& hint, bool wrap_hint, QWidget* parent)
{
    auto* card = new Card(parent);
    card->body()->addWidget(dialogs::label(caption, 14, QStringLiteral("text"), true, false, card));
    if (!hint.isEmpty()) {
        card->body()->addWidget(dialogs::label(hint, 11, QStringLiteral("text_muted"), false, wrap_hint, card));
    }
    return card;
}

}  // namespace qv::screens::account
