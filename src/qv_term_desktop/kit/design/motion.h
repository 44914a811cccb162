#pragma once

// The soft glow of push buttons on hover and press: a transparent overlay child per button,
// faded by two animations.

#include "qv_term_desktop/kit/design/rules.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QVariantAnimation;

namespace qv::design {

// Opt-out property of buttons that paint their own hover state.
inline constexpr const char* NO_MOTION = "qvNoMotion";

inline constexpr int HOVER_IN_MS = 140;
inline constexpr int HOVER_OUT_MS = 180;
inline constexpr int PRESS_OUT_MS = 180;
inline constexpr double HOVER_STRENGTH = 0.07;
inline constexpr double PRESS_STRENGTH = 0.16;
inline constexpr int GLOW_RADIUS = 6;

// The overlay: covers its button, lets the mouse through, paints `text` at the strength.
class ButtonGlow : public QWidget {
    Q_OBJECT
public:
    explicit ButtonGlow(QWidget* button);

    double hover() const { return hover_; }
    double press() const { return press_; }
    void set_hover(double v);
    void set_press(double v);
    // hover x 0.07 + press x 0.16.
    double strength() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double hover_ = 0.0;
    double press_ = 0.0;
};

class ButtonMotion : public QObject, public Rule {
    Q_OBJECT
public:
    using QObject::QObject;

    QList<QEvent::Type> types() const override;
    void handle(QObject* watched, QEvent* event) override;

    // The button's glow, or null while it has none.
    ButtonGlow* glow_of(const QAbstractButton* button) const;
    // Whether the rule applies to this object at all.
    static bool eligible(const QObject* watched);

private:
    struct Entry {
        QPointer<ButtonGlow> glow;
        QPointer<QVariantAnimation> hover;
        QPointer<QVariantAnimation> press;
    };

    Entry& entry_for(QAbstractButton* button);
    static void fade(QVariantAnimation* anim, double from, double to, int ms);

    QHash<const QObject*, Entry> entries_;
};

// The process-wide rule.
ButtonMotion& button_motion();

}  // namespace qv::design
