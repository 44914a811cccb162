/*
 * Carries a palette's chart colours over to a QCustomPlot: the canvas first, then the axes, fonts
 * and grid of each axis rectangle. It changes settings without calling replot, so the new look
 * shows at the plot's next redraw. With a null plot it just returns the colours.
 */
#include "qv_term_desktop/kit/design/plot.h"

#include <qcustomplot.h>

namespace qv::design {

QFont chart_font(int px)
{
    QFont font(TYPE.ui);
    font.setPixelSize(px);
    return font;
}

ChartColors apply_plot(QCustomPlot* plot, const Palette& palette, bool grid)
{
    const ChartColors chart = palette.chart();
    if (!plot) return chart;
    plot->setBackground(QBrush(QColor(chart.plot_bg)));
    const QColor axis(chart.axis);
    const QColor axis_text(chart.axis_text);
    QColor grid_color(chart.axis);
    grid_color.setAlphaF(GRID_ALPHA);
    const QFont tick_font = chart_font(AXIS_PX);
    const QFont label_font = chart_font(AXIS_LABEL_PX);
    for (QCPAxisRect* rect : plot->axisRects()) {
        // The rectangles get no brush of their own, so the canvas colour shows through.
        rect->setBackground(Qt::NoBrush);
        for (QCPAxis* a : rect->axes()) {
            a->setBasePen(QPen(axis));
            a->setTickPen(QPen(axis));
            a->setSubTickPen(QPen(axis));
            a->setTickLabelColor(axis_text);
            a->setTickLabelFont(tick_font);
            if (!a->label().isEmpty()) {
                a->setLabel(a->label());
                a->setLabelFont(label_font);
                a->setLabelColor(axis_text);
            }
            QCPGrid* g = a->grid();
            // One grid per direction: the lines follow the ticks of the axes that are shown.
            g->setVisible(grid && a->visible());
            // Width 0 makes a cosmetic pen, one pixel wide at any scale.
            g->setPen(QPen(grid_color, 0, Qt::SolidLine));
            g->setZeroLinePen(QPen(grid_color, 0, Qt::SolidLine));
        }
    }
    return chart;
}

}  // namespace qv::design
