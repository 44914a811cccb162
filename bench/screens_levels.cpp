// The levels panel under a stream of binding frames: 40 levels a side-pair, frames that change
// nothing and frames that move every gross. A frame's sync should stay well under 1 ms.

#include "widget_main.h"

#include "qv_term_desktop/screens/levels/levels_panel.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace qv;
using qv::screens::levels::LevelsPanel;

namespace {

// Fills come in pairs that share an idx: i = 6 is the entry and i = 7 the exit of idx 3, so 40
// fills cover idx 0 to 19.
QList<contracts::LevelFillView> frame(int shift)
{
    QList<contracts::LevelFillView> fills;
    for (int i = 0; i < 40; ++i) {
        contracts::LevelFillView f;
        f.idx = i / 2;
        f.side = i % 2 ? contracts::FillSide::exit : contracts::FillSide::entry;
        f.polarity = contracts::FillPolarity::a_long_b_short;
        f.lot_base = Decimal(5);
        f.limit_base = Decimal(20);
        // The gross is a whole number of ten-thousandths that grows by one per fill: shift 0 spans
        // 0.0010 to 0.0049.
        f.spread_gross = Decimal::from_parts(false, std::uint64_t(10 + i + shift), -4);
        f.spread_net = f.spread_gross;
        fills.append(f);
    }
    return fills;
}

contracts::BindingDetail detail()
{
    contracts::BindingDetail d;
    d.id = QUuid::createUuid();
    d.measure_lots_base = QList<Decimal>{Decimal(5), Decimal(10)};
    return d;
}

void UnchangedFrame(benchmark::State& state)
{
    LevelsPanel panel(nullptr);
    panel.set_context(detail());
    const auto fills = frame(0);
    // The first render stays outside the timing, so the loop measures repeats of the same fills
    // and not the filling of an empty panel.
    panel.render_fills(fills);
    for (auto _ : state) {
        panel.render_fills(fills);
    }
}
BENCHMARK(UnchangedFrame)->Unit(benchmark::kMicrosecond);

void MovingFrame(benchmark::State& state)
{
    LevelsPanel panel(nullptr);
    panel.set_context(detail());
    int shift = 0;
    const auto a = frame(0);
    // A shift of 50 is wider than the 40 steps one frame spans: b runs from 0.0060 to 0.0099 and
    // shares no gross with a.
    const auto b = frame(50);
    panel.render_fills(a);
    for (auto _ : state) {
        panel.render_fills(++shift % 2 ? a : b);
    }
}
BENCHMARK(MovingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_widget_benchmarks(argc, argv);
}
