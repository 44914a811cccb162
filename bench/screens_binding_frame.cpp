// A binding screen under a stream of binding frames: 40 levels on two charts and the levels
// panel, frames that change nothing and frames that move every gross. An unchanged frame should
// stay under 2 ms and hand no chart a new level, average or reference line. Opening the screen
// builds its closed curtain tables without laying out their headers.

#include "widget_main.h"

#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace qv;
using qv::screens::binding::StrategyDetailView;

namespace {

QList<contracts::LevelFillView> fills(int shift)
{
    QList<contracts::LevelFillView> out;
    for (int i = 0; i < 40; ++i) {
        contracts::LevelFillView& f = out.emplace_back();
        f.idx = i / 2;
        f.side = i % 2 ? contracts::FillSide::exit : contracts::FillSide::entry;
        f.polarity = i % 4 < 2 ? contracts::FillPolarity::a_short_b_long : contracts::FillPolarity::a_long_b_short;
        f.lot_base = Decimal(5);
        f.limit_base = Decimal(20);
        f.spread_gross = Decimal::from_parts(false, std::uint64_t(10 + i + shift), -4);
        f.spread_net = f.spread_gross;
    }
    return out;
}

api::MergedBinding frame(const QUuid& id, int shift)
{
    api::MergedBinding f;
    f.binding_id = id;
    f.collecting = true;
    f.level_fills = fills(shift);
    f.mid_a = Decimal::from_string(std::string_view("64210.5"));
    f.mid_b = Decimal::from_string(std::string_view("64190.1"));
    return f;
}

std::unique_ptr<StrategyDetailView> screen()
{
    config::DesktopSettings settings;
    auto view = std::make_unique<StrategyDetailView>(nullptr, settings);
    view->resize(1400, 900);
    view->show();
    contracts::BindingDetail detail;
    detail.id = QUuid::createUuid();
    detail.name = QStringLiteral("bench");
    detail.measure_lots_base = QList<Decimal>{Decimal(5), Decimal(10)};
    contracts::BindingLeg leg;
    leg.exchange = QStringLiteral("binance");
    leg.symbol = QStringLiteral("BTCUSDT");
    leg.quote = QStringLiteral("USDT");
    detail.leg_a = leg;
    leg.exchange = QStringLiteral("bybit");
    detail.leg_b = leg;
    contracts::BindingPositionView position;
    position.binding_id = detail.id;
    view->show_detail(detail, position);
    QApplication::processEvents();
    return view;
}

void UnchangedFrame(benchmark::State& state)
{
    auto view = screen();
    const api::MergedBinding f = frame(*view->session()->sid(), 0);
    view->apply_frame(f);
    const int pushes = view->chart_pushes();
    for (auto _ : state) {
        view->apply_frame(f);
    }
    state.counters["chart_updates"] = view->chart_pushes() - pushes;
}
BENCHMARK(UnchangedFrame)->Unit(benchmark::kMicrosecond);

void MovingFrame(benchmark::State& state)
{
    auto view = screen();
    const api::MergedBinding a = frame(*view->session()->sid(), 0);
    const api::MergedBinding b = frame(*view->session()->sid(), 50);
    int shift = 0;
    view->apply_frame(a);
    for (auto _ : state) {
        view->apply_frame(++shift % 2 ? b : a);
    }
}
BENCHMARK(MovingFrame)->Unit(benchmark::kMicrosecond);

// Opening a binding's tab: the screen built, shown and given its binding, as the shell does it.
void OpenScreen(benchmark::State& state)
{
    for (auto _ : state) {
        auto view = screen();
        benchmark::DoNotOptimize(view.get());
    }
}
BENCHMARK(OpenScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_widget_benchmarks(argc, argv);
}
