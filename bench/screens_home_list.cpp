// The home list under account frames of 500 bindings on one 500-row page: a frame that changes
// nothing (goal: well under 2 ms) and one that moves every live spread (goal: under 16 ms).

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

    Fixture()
    {
        view.resize(1600, 900);
        view.show();
        view.rows_per_page_field()->setValue(500);
    }

    api::MergedState shifted(int step)
    {
        contracts::StateSnapshot frame = base;
        if (frame.live_spreads) {
            for (contracts::LiveSpreadView& l : *frame.live_spreads) {
                if (l.conv_entry) {
                    *l.conv_entry = *l.conv_entry + Decimal::from_parts(false, std::uint64_t(step), -5);
                }
            }
        }
        return merger.merge(std::move(frame));
    }
};

void UnchangedFrame(benchmark::State& state)
{
    Fixture f;
    const api::MergedState frame = f.shifted(0);
    f.view.apply_snapshot(frame);
    for (auto _ : state) {
        f.view.apply_snapshot(frame);
    }
}
BENCHMARK(UnchangedFrame)->Unit(benchmark::kMillisecond);

void EveryPriceChanged(benchmark::State& state)
{
    Fixture f;
    const api::MergedState a = f.shifted(1);
    const api::MergedState b = f.shifted(2);
    f.view.apply_snapshot(a);
    bool flip = false;
    for (auto _ : state) {
        f.view.apply_snapshot(flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(EveryPriceChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_widget_benchmarks(argc, argv);
}
