// What a binding tab's two charts hold: an entry and an exit chart, each with a day of one-minute
// candles and bands of five multipliers, the exit chart laid over the entry one, shown at a
// common size and drawn. "held_MB" is the heap still in use when both are drawn, "peak_MB" the
// most in use on the way; the goal for the whole tab is at most 60 MB.
#include "heap_peak.h"
#include "widget_main.h"

#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

using namespace qv;
using screens::chart::ChartScreen;

constexpr int DAY = 24 * 60;

wire::Decimal fraction(long long units)
{
    return wire::Decimal::from_parts(units < 0, static_cast<unsigned long long>(std::llabs(units)), -7);
}

contracts::ChartView day(long long start)
{
    contracts::ChartView view;
    view.axis = QStringLiteral("sell_a");
    view.mults = {2, 3, 4, 5, 6};
    const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    long long level = start;
    for (int i = 0; i < DAY; ++i) {
        const long long open = level;
        level += ((i * 7919) % 21) - 10;
        contracts::SpreadCandleView c;
        c.ts = t0.addSecs(qint64(i) * 60);
        c.open = fraction(open);
        c.close = fraction(level);
        c.high = fraction(std::max(open, level) + 5);
        c.low = fraction(std::min(open, level) - 5);
        c.sample_count = 3;
        view.candles.append(c);
        contracts::BandsPoint b;
        b.ts = c.ts;
        b.basis = c.close;
        for (std::int64_t m = 2; m <= 6; ++m) {
            b.upper.emplace_back(m, fraction(level + m * 10));
            b.lower.emplace_back(m, fraction(level - m * 10));
        }
        view.bands.append(b);
    }
    return view;
}

void BM_TabCharts(benchmark::State& state)
{
    config::DesktopSettings settings;
    const contracts::ChartView entry_view = day(100'000);
    const contracts::ChartView exit_view = day(90'000);
    long long held = 0;
    long long peak = 0;
    for (auto _ : state) {
        std::unique_ptr<ChartScreen> entry;
        std::unique_ptr<ChartScreen> exit;
        peak = heap_peak::measure([&] {
            entry = std::make_unique<ChartScreen>(nullptr, settings, QStringLiteral("entry"));
            exit = std::make_unique<ChartScreen>(nullptr, settings, QStringLiteral("exit"));
            for (ChartScreen* chart : {entry.get(), exit.get()}) {
                chart->resize(1400, 600);
                chart->set_bands_visible(true);
                chart->show();
            }
            entry->set_companion(exit.get());
            entry->show_view(entry_view);
            exit->show_view(exit_view);
            entry->sync_companion();
            for (ChartScreen* chart : {entry.get(), exit.get()}) {
                chart->plot()->canvas()->replot(QCustomPlot::rpImmediateRefresh);
            }
            QApplication::processEvents();
            held = heap_peak::in_use.load();
        });
    }
    state.counters["held_MB"] = double(held) / 1e6;
    state.counters["peak_MB"] = double(peak) / 1e6;
}
BENCHMARK(BM_TabCharts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    return run_widget_benchmarks(argc, argv);
}
