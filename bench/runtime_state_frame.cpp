// The first full state frame after a connection, from the WebSocket message text as the socket
// hands it over (UTF-16) to the merged snapshot the main window gets, and a later frame that
// leaves every block out and so carries all nine from the first.

#include "qv_term_desktop/runtime/api/ws_merge.h"
#include "support/frames_fixture.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <string>

namespace {

using qv::api::state_merger;
using qv::contracts::parse_state_message;

const QString& frame_text()
{
    static const QString text = QString::fromStdString(qv::testkit::large_state_frame());
    return text;
}

void BM_FirstFullFrame(benchmark::State& state)
{
    const QString& text = frame_text();
    for (auto _ : state) {
        auto merger = state_merger();  // a new connection: nothing to carry
        auto merged = merger.merge(parse_state_message(text));
        benchmark::DoNotOptimize(merged);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.toUtf8().size());
}
BENCHMARK(BM_FirstFullFrame)->Unit(benchmark::kMillisecond);

void BM_FrameCarryingEveryBlock(benchmark::State& state)
{
    auto merger = state_merger();
    merger.merge(parse_state_message(frame_text()));
    const QString partial = QStringLiteral(R"({"type": "state", "data": {"ts_ms": 2}})");
    for (auto _ : state) {
        auto merged = merger.merge(parse_state_message(partial));
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_FrameCarryingEveryBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
