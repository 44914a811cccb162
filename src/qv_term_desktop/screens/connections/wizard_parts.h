#pragma once

// Small widgets of the connection wizard.

#include <QFrame>
#include <QMouseEvent>

#include <functional>

namespace qv::screens::connections {

// A transparent row with a pointing-hand cursor that reports every mouse press.
class ClickRow : public QFrame {
public:
    explicit ClickRow(QWidget* parent = nullptr) : QFrame(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("background: transparent;"));
    }

    std::function<void()> on_click;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (on_click) {
            on_click();
        }
        event->accept();
    }
};

}  // namespace qv::screens::connections
