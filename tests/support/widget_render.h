#pragma once

#include "support/gtest_printers.h"

#include <QColor>
#include <QImage>
#include <QPoint>

class QWidget;

namespace qv::testkit {

// Paints the widget and its children into an ARGB32 image of the widget's size at one device
// pixel per logical pixel, after polishing it and laying it out. A widget of empty size is
// first given its size hint.
QImage render(QWidget& widget);

QColor pixel_at(const QImage& image, int x, int y);
QColor pixel_at(const QImage& image, QPoint point);
// Renders the widget and reads one pixel of it.
QColor pixel_at(QWidget& widget, QPoint point);

}  // namespace qv::testkit
