/*
 * Lays a translucent wash over a button as the pointer enters, leaves, presses and releases it.
 * The rule's handle receives these events, has entry_for build the overlay and its two animations
 * on first need, and starts fades toward 0 or 1; the animations feed set_hover and set_press,
 * which repaint the overlay. The entries are keyed by button address and hold guarded pointers, so
 * an overlay counts only while it exists and is still a child of that button.
 */
#include "qv_term_desktop/kit/design/motion.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QVariantAnimation>

#include <algorithm>

namespace qv::design {

ButtonGlow::ButtonGlow(QWidget* button) : QWidget(button)
{
    setObjectName(QStringLiteral("qvGlow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ButtonGlow::set_hover(double v)
{
    hover_ = v;
    update();
}

void ButtonGlow::set_press(double v)
{
    press_ = v;
    update();
}

double ButtonGlow::strength() const
{
    return hover_ * HOVER_STRENGTH + press_ * PRESS_STRENGTH;
}

void ButtonGlow::paintEvent(QPaintEvent*)
{
    // With hover and press both at 1 the alpha is 0.07 + 0.16 = 0.23; at rest nothing is painted.
    const double s = strength();
    if (s <= 0.001) return;
    QColor color(colors().text);
    color.setAlphaF(std::min(s, 1.0));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), GLOW_RADIUS, GLOW_RADIUS);
}

QList<QEvent::Type> ButtonMotion::types() const
{
    return {QEvent::EnabledChange, QEvent::Resize,           QEvent::Enter,
            QEvent::Leave,         QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
}

bool ButtonMotion::eligible(const QObject* watched)
{
    // Check boxes and radio buttons also derive from QAbstractButton, so they have to be ruled out
    // one by one.
    const auto* button = qobject_cast<const QAbstractButton*>(watched);
    if (!button || qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
        return false;
    }
    return !button->property(NO_MOTION).toBool();
}

ButtonGlow* ButtonMotion::glow_of(const QAbstractButton* button) const
{
    const auto it = entries_.constFind(button);
    if (it == entries_.cend() || !it->glow || it->glow->parent() != button) return nullptr;
    return it->glow.data();
}

// Callers pass the value now shown as the start, so a fade turned round midway does not jump:
// leaving at hover 0.4 runs from 0.4 to 0.
void ButtonMotion::fade(QVariantAnimation* anim, double from, double to, int ms)
{
    if (!anim) return;
    anim->stop();
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(ms);
    anim->start();
}

ButtonMotion::Entry& ButtonMotion::entry_for(QAbstractButton* button)
{
    const bool known = entries_.contains(button);
    Entry& entry = entries_[button];
    if (entry.glow && entry.glow->parent() == button) return entry;
    // Only a new entry connects the removal; when a lost overlay is rebuilt, the entry and its
    // connection are still there. The lambda uses the pointer only as a key, since the button is
    // already being destroyed.
    if (!known) {
        connect(button, &QObject::destroyed, this, [this, button] { entries_.remove(button); });
    }
    auto* glow = new ButtonGlow(button);
    auto make = [glow](void (ButtonGlow::*set)(double)) {
        // The animations are children of the overlay and die with it, so they cannot call into a
        // deleted one.
        auto* anim = new QVariantAnimation(glow);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(anim, &QVariantAnimation::valueChanged, glow,
                [glow, set](const QVariant& v) { (glow->*set)(v.toDouble()); });
        return anim;
    };
    entry.glow = glow;
    entry.hover = make(&ButtonGlow::set_hover);
    entry.press = make(&ButtonGlow::set_press);
    glow->show();
    return entry;
}

void ButtonMotion::handle(QObject* watched, QEvent* event)
{
    if (!eligible(watched)) return;
    auto* button = static_cast<QAbstractButton*>(watched);
    const QEvent::Type type = event->type();
    // This comes before the enabled check, because a button that has just been disabled must still
    // fade out. It never creates an overlay.
    if (type == QEvent::EnabledChange) {
        if (ButtonGlow* glow = glow_of(button)) {
            const Entry& entry = entries_[button];
            if (!button->isEnabled()) {
                fade(entry.hover, glow->hover(), 0.0, HOVER_OUT_MS);
                fade(entry.press, glow->press(), 0.0, PRESS_OUT_MS);
            } else if (button->underMouse()) {
                fade(entry.hover, glow->hover(), 1.0, HOVER_IN_MS);
            }
        }
        return;
    }
    if (!button->isEnabled()) return;
    if (type == QEvent::Resize) {
        if (ButtonGlow* glow = glow_of(button)) glow->setGeometry(button->rect());
        return;
    }
    Entry& entry = entry_for(button);
    ButtonGlow* glow = entry.glow;
    glow->setGeometry(button->rect());
    glow->raise();
    switch (type) {
    case QEvent::Enter:
        fade(entry.hover, glow->hover(), 1.0, HOVER_IN_MS);
        break;
    case QEvent::Leave:
        fade(entry.hover, glow->hover(), 0.0, HOVER_OUT_MS);
        break;
    case QEvent::MouseButtonPress:
        // A release fade still running would overwrite the 1.0 on its next tick.
        if (entry.press) entry.press->stop();
        glow->set_press(1.0);
        break;
    case QEvent::MouseButtonRelease:
        fade(entry.press, glow->press(), 0.0, PRESS_OUT_MS);
        break;
    default:
        break;
    }
}

ButtonMotion& button_motion()
{
    static ButtonMotion* rule = new ButtonMotion;
    return *rule;
}

}  // namespace qv::design
