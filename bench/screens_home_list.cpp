// The home list under account frames of 500 bindings on one 500-row page, each frame applied and
// painted: one that changes nothing (goal: under 0.2 ms), one that moves the live spreads of 16
// bindings (goal: under 1 ms) and one that moves every spread price of the page (goal: under
// 4 ms).

#include "widget_main.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"

#include "support/frames_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

using namespace qv;
using qv::screens::bindings::HomeListView;

namespace {

struct Fixture {
    QTemporaryDir dir;
    api::CoreApiClient api{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t"), 1.0};
    config::JsonStore store{dir.path() + QStringLiteral("/view_state.json")};
    HomeListView view{api, store};
    api::StateMerger merger = api::state_merger();
    contracts::StateSnapshot base = contracts::parse_state_message(testkit::large_state_frame(500, 500, 500));
    api::MergedState first;  // the whole state, applied first

    Fixture() : first(merger.merge(contracts::StateSnapshot(base)))
    {
        view.resize(1600, 900);
        view.show();
        view.rows_per_page_field()->setValue(500);
        apply(first);
    }

    // A frame that carries only the live spreads, as the service sends it when nothing else
    // changed: those of every `every`-th binding moved by `step`.
    api::MergedState spreads_moved(int step, int every)
    {
        contracts::StateSnapshot frame;
        frame.ts_ms = base.ts_ms;
        frame.live_spreads = base.live_spreads;
        if (frame.live_spreads) {
            for (qsizetype i = 0; i < frame.live_spreads->size(); i += every) {
                contracts::LiveSpreadView& l = (*frame.live_spreads)[i];
                const Decimal by = Decimal::from_parts(false, std::uint64_t(step), -5);
                for (std::optional<Decimal>* price : {&l.conv_entry, &l.div_entry}) {
                    if (*price) {
                        **price = **price + by;
                    }
                }
            }
        }
        return merger.merge(std::move(frame));
    }

    // Applied, then painted: the repaints the frame asked for are carried out.
    void apply(const api::MergedState& frame)
    {
        view.apply_snapshot(frame);
        QApplication::processEvents();
    }
};

// Flips between two frames, applied and painted.
void alternate(benchmark::State& state, Fixture& f, const api::MergedState& a, const api::MergedState& b)
{
    f.apply(a);
    f.apply(b);
    bool flip = false;
    for (auto _ : state) {
        f.apply(flip ? a : b);
        flip = !flip;
    }
}

void UnchangedFrame(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        f.apply(f.first);
    }
}
BENCHMARK(UnchangedFrame)->Unit(benchmark::kMillisecond);

// The live spreads of 16 bindings move: 48 cells change (entry, exit and slippage of each).
void LiveSpreadsMoved(benchmark::State& state)
{
    Fixture f;
    alternate(state, f, f.spreads_moved(1, 32), f.spreads_moved(2, 32));
}
BENCHMARK(LiveSpreadsMoved)->Unit(benchmark::kMillisecond);

// Every spread price of the 500 rows moves.
void EveryPriceMoved(benchmark::State& state)
{
    Fixture f;
    alternate(state, f, f.spreads_moved(1, 1), f.spreads_moved(2, 1));
}
BENCHMARK(EveryPriceMoved)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_widget_benchmarks(argc, argv);
}
