// Reading a large account state frame into the typed StateSnapshot, the way the state stream
// does, against a plain simdjson DOM parse of the same bytes. State frames arrive on the GUI
// thread, so this is the budget of one frame.

#include "qv_term_contracts/events.h"
#include "support/frames_fixture.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using qv::contracts::parse_state_message;
using qv::wire::ValidationError;

const std::string& frame_json()
{
    static const std::string json = qv::testkit::large_state_frame();
    return json;
}

void BM_TypedFrame(benchmark::State& state)
{
    const auto& json = frame_json();
    for (auto _ : state) {
        auto frame = parse_state_message(std::string_view(json));
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_TypedFrame)->Unit(benchmark::kMillisecond);

void BM_DomParse(benchmark::State& state)
{
    const auto& json = frame_json();
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(json);
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_DomParse)->Unit(benchmark::kMillisecond);

void BM_RefusedInput(benchmark::State& state)
{
    const std::string truncated = frame_json().substr(0, frame_json().size() / 2);
    for (auto _ : state) {
        try {
            parse_state_message(std::string_view(truncated));
        } catch (const ValidationError&) {
        }
    }
}
BENCHMARK(BM_RefusedInput)->Unit(benchmark::kMillisecond);

template <class F>
double best_seconds(F&& f)
{
    double best = 1e9;
    for (int i = 0; i < 15; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto& json = frame_json();
    const double mb = static_cast<double>(json.size()) / 1e6;
    simdjson::dom::parser dom;
    const simdjson::padded_string padded(json);
    const double typed = best_seconds([&] { benchmark::DoNotOptimize(parse_state_message(std::string_view(json))); });
    const double plain = best_seconds([&] { benchmark::DoNotOptimize(dom.parse(padded)); });
    std::printf("document %.2f MB; typed %.0f MB/s (%.2f ms); DOM %.0f MB/s (%.2f ms); typed/DOM time %.2fx\n"
                "simdjson kernels: typed reading %s (chosen when compiling), DOM %s (chosen at run time)\n",
                mb, mb / typed, typed * 1e3, mb / plain, plain * 1e3, typed / plain,
                SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION),
                simdjson::get_active_implementation()->name().c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
