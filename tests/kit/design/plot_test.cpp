/*
 * Styles a real QCustomPlot with the LINEN palette, then reads the result back from its axes and
 * from one rendered pixel. The chart colours that the styling call returns are compared with the
 * palette's own, and the chart font helper is checked apart from any plot.
 */
#include "qv_term_desktop/kit/design/plot.h"

#include <gtest/gtest.h>

#include <qcustomplot.h>

namespace qv::design {
namespace {

TEST(DesignPlot, StylesBackgroundAxesAndGrid)
{
    for (bool grid : {true, false}) {
        QCustomPlot plot;
        plot.xAxis->setLabel(QStringLiteral("time"));
        plot.yAxis2->setVisible(true);
        const ChartColors chart = apply_plot(&plot, LINEN, grid);
        EXPECT_EQ(chart.up, LINEN.chart().up);
        EXPECT_EQ(chart.plate_rgba, LINEN.chart().plate_rgba);

        plot.resize(200, 150);
        // A pixel this close to the corner lies in the margin outside the axis rect, so it shows
        // the plot's own background.
        EXPECT_EQ(plot.toPixmap(200, 150).toImage().pixelColor(1, 1).name(), LINEN.bg);
        for (QCPAxis* axis : plot.axisRect()->axes()) {
            EXPECT_EQ(axis->basePen().color().name(), LINEN.text_faint);
            EXPECT_EQ(axis->tickLabelColor().name(), LINEN.text);
            EXPECT_EQ(axis->tickLabelFont().pixelSize(), AXIS_PX);
            EXPECT_EQ(axis->tickLabelFont().family(), TYPE.ui);
            // With grid true the shown yAxis2 must have its grid on, while xAxis2, hidden by
            // default, must not.
            EXPECT_EQ(axis->grid()->visible(), grid && axis->visible()) << axis->axisType();
            EXPECT_NEAR(axis->grid()->pen().color().alphaF(), GRID_ALPHA, 0.01);
        }
        EXPECT_EQ(plot.xAxis->labelFont().pixelSize(), AXIS_LABEL_PX);
        EXPECT_EQ(plot.xAxis->labelColor().name(), LINEN.text);
        EXPECT_EQ(plot.xAxis->label(), QStringLiteral("time"));
        EXPECT_NE(plot.yAxis->labelFont().pixelSize(), AXIS_LABEL_PX);  // no label: left alone
    }
}

TEST(DesignPlot, ChartFontIsTheInterfaceFamilyInPixels)
{
    const QFont f = chart_font(PLATE_PX);
    EXPECT_EQ(f.family(), TYPE.ui);
    EXPECT_EQ(f.pixelSize(), 10);
}

}  // namespace
}  // namespace qv::design
