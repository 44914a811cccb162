#pragma once

// Styles a chart plot of the plotting widget from a palette: canvas, grid, axes and fonts.

#include "qv_term_desktop/kit/design/tokens.h"

#include <QFont>

class QCustomPlot;

namespace qv::design {

inline constexpr double GRID_ALPHA = 0.28;
inline constexpr int AXIS_PX = 10;
inline constexpr int AXIS_LABEL_PX = 11;
inline constexpr int PLATE_PX = 10;  // pixel size of the value plates drawn with chart_font

// The interface family at that pixel size.
QFont chart_font(int px);

// Styles every axis rectangle of the plot and returns the palette's chart colours, from which
// the chart takes its candle, plate and crosshair colours.
ChartColors apply_plot(QCustomPlot* plot, const Palette& palette, bool grid = true);

}  // namespace qv::design
