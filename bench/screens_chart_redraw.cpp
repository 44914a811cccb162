// Drawing a binding's whole history: 100,000 one-minute candles zoomed fully out. A frame at an
// unchanged view replays the recorded candle picture; panning within its margin relabels the
// time axis and replays; a crosshair move redraws only the cursor layer. The crosshair's floor is
// a bare QCustomPlot of the same size redrawing one buffered layer, measured in the same run:
// BM_CrosshairMove reports its time as a multiple of it ("x_floor").
#include "widget_main.h"

#include "qv_term_desktop/kit/plot/candles.h"
#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace qv;
using screens::chart::ChartScreen;

constexpr int BARS = 100'000;
constexpr QSize CHART_SIZE(1400, 600);

// Wall time per iteration of the loop it wraps, kept for the next benchmark to compare with.
double floor_us = 0;

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double us_per(benchmark::State& state) const
    {
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start_;
        return state.iterations() ? spent.count() / double(state.iterations()) : 0;
    }

private:
    std::chrono::steady_clock::time_point start_;
};

contracts::ChartView history()
{
    contracts::ChartView view;
    view.axis = QStringLiteral("sell_a");
    const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    long long level = 100'000;
    for (int i = 0; i < BARS; ++i) {
        const long long open = level;
        level += ((i * 7919) % 21) - 10;
        contracts::SpreadCandleView c;
        c.ts = t0.addSecs(qint64(i) * 60);
        c.open = Decimal::from_parts(open < 0, static_cast<unsigned long long>(std::llabs(open)), -7);
        c.close = Decimal::from_parts(level < 0, static_cast<unsigned long long>(std::llabs(level)), -7);
        c.high = Decimal::from_parts(false, static_cast<unsigned long long>(std::max(open, level) + 5), -7);
        c.low = Decimal::from_parts(false, static_cast<unsigned long long>(std::min(open, level) - 5), -7);
        c.sample_count = i % 50 == 0 ? 0 : 3;
        view.candles.append(c);
    }
    return view;
}

struct Fixture {
    Fixture()
    {
        config::DesktopSettings settings;
        chart = std::make_unique<ChartScreen>(nullptr, settings);
        chart->resize(CHART_SIZE);
        chart->show();
        chart->show_view(history());
        chart->plot()->set_x_range(-10, BARS + 10);  // fully zoomed out
        chart->plot()->canvas()->replot(QCustomPlot::rpImmediateRefresh);
    }
    std::unique_ptr<ChartScreen> chart;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_RedrawZoomedOut(benchmark::State& state)
{
    Fixture& f = fixture();
    QCustomPlot* canvas = f.chart->plot()->canvas();
    const int renders = f.chart->candles()->renders();
    for (auto _ : state) {
        canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["re-recorded"] = double(f.chart->candles()->renders() - renders);
}
BENCHMARK(BM_RedrawZoomedOut)->Unit(benchmark::kMillisecond);

// Recording the picture of the whole history (what a view leaving the drawn window costs).
void BM_RecordPictureZoomedOut(benchmark::State& state)
{
    Fixture& f = fixture();
    auto arrays = f.chart->state().arrays_ref();
    auto flags = f.chart->state().measured_ref();
    for (auto _ : state) {
        f.chart->candles()->set_data(arrays, flags);
        f.chart->candles()->set_window(-10, BARS + 10);
    }
}
BENCHMARK(BM_RecordPictureZoomedOut)->Unit(benchmark::kMillisecond);

// Panning by one bar, zoomed out: within the drawn margin, so the picture is only replayed.
void BM_PanZoomedOut(benchmark::State& state)
{
    Fixture& f = fixture();
    QCustomPlot* canvas = f.chart->plot()->canvas();
    double shift = 0;
    for (auto _ : state) {
        shift = shift > 50 ? 0 : shift + 1;
        f.chart->plot()->set_x_range(-10 + shift, BARS + 10 + shift);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_PanZoomedOut)->Unit(benchmark::kMillisecond);

// The floor: a plain QCustomPlot with a line chart on its data layer and a vertical line on a
// layer with its own buffer; the line moves, its layer alone is drawn again and painted.
void BM_BareLayerReplot(benchmark::State& state)
{
    QCustomPlot plot;
    plot.resize(CHART_SIZE);
    QCPGraph* graph = plot.addGraph();
    for (int i = 0; i < 2'000; ++i) {
        graph->addData(i, (i * 7919) % 21);
    }
    plot.rescaleAxes();
    plot.addLayer(QStringLiteral("cursor"), plot.layer(QStringLiteral("legend")), QCustomPlot::limAbove);
    QCPLayer* layer = plot.layer(QStringLiteral("cursor"));
    layer->setMode(QCPLayer::lmBuffered);
    auto* line = new QCPItemStraightLine(&plot);
    line->setLayer(layer);
    plot.show();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
    double x = 0;
    const Stopwatch watch;
    for (auto _ : state) {
        x = x >= 1'990 ? 10 : x + 1;
        line->point1->setCoords(x, 0);
        line->point2->setCoords(x, 1);
        layer->replot();
        QApplication::processEvents();
    }
    floor_us = watch.us_per(state);
}
BENCHMARK(BM_BareLayerReplot)->Unit(benchmark::kMicrosecond);

// One crosshair update over the zoomed-out chart: header rebuilt for a new bar, cursor layer only.
void BM_CrosshairMove(benchmark::State& state)
{
    Fixture& f = fixture();
    qint64 now = 0;
    f.chart->monotonic_ms = [&now] { return now; };
    QApplication::processEvents();  // no full replot left pending
    QCustomPlot* canvas = f.chart->plot()->canvas();
    int replots = 0;
    const auto counting = QObject::connect(canvas, &QCustomPlot::beforeReplot, [&replots] { ++replots; });
    const int compositions = f.chart->plot()->cursor_compositions();
    const QRect r = f.chart->plot()->plot_rect();
    int x = r.left() + 10;
    const Stopwatch watch;
    for (auto _ : state) {
        now += 20;
        x = x >= r.right() - 10 ? r.left() + 10 : x + 1;
        f.chart->pointer_moved(QPointF(x, r.center().y()));
        QApplication::processEvents();
    }
    const double us = watch.us_per(state);
    QObject::disconnect(counting);
    state.counters["full_replots"] = double(replots);
    state.counters["compositions"] = double(f.chart->plot()->cursor_compositions() - compositions);
    if (floor_us > 0) {
        state.counters["x_floor"] = us / floor_us;
    }
}
BENCHMARK(BM_CrosshairMove)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_widget_benchmarks(argc, argv, [] { fixture().chart.reset(); });
}
