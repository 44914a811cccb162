/*
 * Shows a word-wrapped warning over a button, and stays hidden unless it is given a sign state
 * other than SIGNED. The owner pushes states in through show_state; a click leaves as
 * sign_requested, so no signing is done here. Colours are read again on each palette change.
 */
#include "qv_term_desktop/screens/binding/sign_bar.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::screens::binding {

SignBar::SignBar(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button_ = new QPushButton(i18n::t(u"detail.sign.button"), this);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button_, &QPushButton::clicked, this, &SignBar::sign_requested);
    column->addWidget(text_);
    column->addWidget(button_, 0, Qt::AlignLeft);
    restyle();
    hide();
}

void SignBar::show_state(const std::optional<signing::SignState>& shown)
{
    state = shown;
    // An empty optional equals neither value, so with none or SIGNED the old text stays behind the
    // hidden bar.
    if (shown == signing::SignState::UNSIGNED) {
        text_->setText(i18n::t(u"detail.sign.unsigned"));
    } else if (shown == signing::SignState::UNCONFIRMED) {
        text_->setText(i18n::t(u"detail.sign.unconfirmed"));
    }
    // The test of shown comes first because dereferencing an empty optional is undefined: none
    // hides, UNSIGNED shows, SIGNED hides.
    setVisible(shown && *shown != signing::SignState::SIGNED);
}

void SignBar::set_busy(bool busy)
{
    button_->setEnabled(!busy);
}

void SignBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void SignBar::restyle()
{
    text_->setStyleSheet(design::banner_qss(design::colors().warn));
}

}  // namespace qv::screens::binding
