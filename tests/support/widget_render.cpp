/*
 * Draws widgets off screen so that tests can check single pixels. Each render first polishes,
 * sizes and lays out the widget, and the widget overload of pixel_at repeats all of that for one
 * pixel.
 */
#include "support/widget_render.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>

namespace qv::testkit {

namespace {

void lay_out(QWidget& widget)
{
    widget.ensurePolished();
    for (QWidget* child : widget.findChildren<QWidget*>()) child->ensurePolished();
    // A widget without a layout can have the invalid hint (-1, -1); the 1x1 minimum still gives an
    // image that can be painted.
    if (widget.size().isEmpty()) widget.resize(widget.sizeHint().expandedTo(QSize(1, 1)));
    // Layouts of a widget never shown only run when asked; inner ones first, then the outer.
    const QList<QLayout*> layouts = widget.findChildren<QLayout*>();
    for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) (*it)->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

}  // namespace

QImage render(QWidget& widget)
{
    lay_out(widget);
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    // A new QImage holds uninitialised pixels, so areas the widget leaves unpainted need a defined
    // value.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

QColor pixel_at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

QColor pixel_at(const QImage& image, QPoint point)
{
    return image.pixelColor(point);
}

QColor pixel_at(QWidget& widget, QPoint point)
{
    return render(widget).pixelColor(point);
}

}  // namespace qv::testkit
