// Reading a large account state frame into the typed StateSnapshot, the way the state stream
// does, against a plain simdjson DOM parse of the same bytes in the same run. Four cases:
//   first frame     every record new (a fresh read, as after a reconnection);
//   half unchanged  the stream's reader after the frame before, half the positions and orders
//                   changed (the normal second-to-second case);
//   refused         a frame cut in half;
// and the peak of heap memory one read takes, against the frame's size. Members the models do
// not declare are checked for well-formed JSON in every case, so their cost is counted.
// The first lines printed are the figures to compare: each the best of interleaved rounds, so
// a busy machine slows every case alike.

#include "heap_peak.h"

#include "qv_term_contracts/events.h"
#include "support/frames_fixture.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using qv::contracts::parse_state_message;
using qv::contracts::StateMessageReader;
using qv::contracts::StateSnapshot;
using qv::wire::ValidationError;

const std::string& frame_json()
{
    static const std::string json = qv::testkit::large_state_frame();
    return json;
}

// The same frame a second later: every other position and order changed.
const std::string& next_frame_json()
{
    static const std::string json = qv::testkit::large_state_frame(400, 5000, 5000, 1);
    return json;
}

const std::string& refused_json()
{
    static const std::string json = frame_json().substr(0, frame_json().size() / 2);
    return json;
}

void refuse(const std::string& json)
{
    try {
        parse_state_message(std::string_view(json));
    } catch (const ValidationError&) {}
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

void BM_HalfUnchangedFrame(benchmark::State& state)
{
    StateMessageReader reader;
    const std::string* frames[] = {&frame_json(), &next_frame_json()};
    std::optional<StateSnapshot> last = reader.read(std::string_view(*frames[0]));
    std::size_t turn = 1;
    for (auto _ : state) {
        // The one before stays alive, as the merged state keeps it.
        auto frame = reader.read(std::string_view(*frames[turn++ % 2]));
        benchmark::DoNotOptimize(frame);
        last = std::move(frame);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_json().size()));
}
BENCHMARK(BM_HalfUnchangedFrame)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) {
        refuse(refused_json());
    }
}
BENCHMARK(BM_RefusedInput)->Unit(benchmark::kMillisecond);

template <class F>
double seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void print_ratios()
{
    const auto& json = frame_json();
    const double size = static_cast<double>(json.size());
    simdjson::dom::parser dom;
    const simdjson::padded_string padded(json);

    StateMessageReader reader;
    const std::string* frames[] = {&frame_json(), &next_frame_json()};
    std::optional<StateSnapshot> last = reader.read(std::string_view(*frames[0]));
    std::size_t turn = 1;
    const auto half_unchanged = [&] {
        auto frame = reader.read(std::string_view(*frames[turn++ % 2]));
        last = std::move(frame);
    };

    double best_dom = 1e9, best_first = 1e9, best_half = 1e9, best_refused = 1e9;
    for (int round = 0; round < 15; ++round) {
        best_dom = std::min(best_dom, seconds([&] { benchmark::DoNotOptimize(dom.parse(padded)); }));
        best_first = std::min(best_first,
                              seconds([&] { benchmark::DoNotOptimize(parse_state_message(std::string_view(json))); }));
        best_half = std::min(best_half, seconds(half_unchanged));
        best_refused = std::min(best_refused, seconds([&] { refuse(refused_json()); }));
    }
    std::printf("document %.2f MB, DOM parse %.2f ms (%.0f MB/s)\n", size / 1e6, best_dom * 1e3, size / 1e6 / best_dom);
    std::printf("first frame     %6.2f ms  %5.2fx DOM\n", best_first * 1e3, best_first / best_dom);
    std::printf("half unchanged  %6.2f ms  %5.2fx DOM\n", best_half * 1e3, best_half / best_dom);
    std::printf("refused frame   %6.2f ms  %5.2fx DOM\n", best_refused * 1e3, best_refused / best_dom);

    // Memory: what one read allocates beyond what was in use before it (the previous frame's
    // records stay alive in the stream case). Both after a first read, so that lasting buffers
    // (the parser's, the reader's) are already there, as they are on a running stream.
    parse_state_message(std::string_view(json));
    const long long first =
        heap_peak::measure([&] { benchmark::DoNotOptimize(parse_state_message(std::string_view(json))); });
    const long long half = heap_peak::measure(half_unchanged);
    std::printf("peak memory: first frame %.1f MB (%.2fx frame), half unchanged %.1f MB (%.2fx frame)\n",
                static_cast<double>(first) / 1e6, static_cast<double>(first) / size, static_cast<double>(half) / 1e6,
                static_cast<double>(half) / size);
    std::printf("record sizes: position %zu B, order %zu B, decimal %zu B\n", sizeof(qv::contracts::PositionView),
                sizeof(qv::contracts::OrderView), sizeof(qv::wire::Decimal));
}

// One read of each case in a function of its own, for an instruction count that the other work
// on the machine does not disturb:
//   valgrind --tool=callgrind ./bench_contracts_frames --instructions
//   callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep count_
// Each case has run before, so lasting buffers and the reader's memory are in place.
[[gnu::noinline]] void count_dom(simdjson::dom::parser& dom, const simdjson::padded_string& padded)
{
    benchmark::DoNotOptimize(dom.parse(padded));
}

[[gnu::noinline]] void count_first(const std::string& json)
{
    benchmark::DoNotOptimize(parse_state_message(std::string_view(json)));
}

[[gnu::noinline]] void count_half(StateMessageReader& reader, const std::string& json,
                                  std::optional<StateSnapshot>& last)
{
    last = reader.read(std::string_view(json));
}

[[gnu::noinline]] void count_refused()
{
    refuse(refused_json());
}

void count_instructions()
{
    simdjson::dom::parser dom;
    const simdjson::padded_string padded(frame_json());
    StateMessageReader reader;
    std::optional<StateSnapshot> last;
    for (int round = 0; round < 2; ++round) {
        benchmark::DoNotOptimize(dom.parse(padded));
        benchmark::DoNotOptimize(parse_state_message(std::string_view(frame_json())));
        refuse(refused_json());
    }
    last = reader.read(std::string_view(frame_json()));
    last = reader.read(std::string_view(next_frame_json()));
    last = reader.read(std::string_view(frame_json()));
    count_dom(dom, padded);
    count_first(frame_json());
    count_half(reader, next_frame_json(), last);  // after a frame of the other kind, as on a stream
    count_refused();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--instructions") {
        count_instructions();
        return 0;
    }
    print_ratios();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
