// The chart's data work on a binding's whole history: 100,000 one-minute candles with bands of
// five multipliers. A live tick must cost the same whatever the history's length; reading the
// reply (JSON to the drawing arrays) runs off the thread that draws. The reply's floor is a
// simdjson DOM parse of the same bytes, already padded, measured in the same run:
// BM_ReadChartReply reports its time as a multiple of it ("x_floor").
#include "qv_term_desktop/runtime/api/reply.h"
#include "qv_term_desktop/runtime/process/heap_release.h"
#include "qv_term_desktop/screens/chart/chart_state.h"

#include "per_iteration.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDateTime>

#include <simdjson.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

using namespace qv::screens::chart;
using qv::contracts::ChartTick;
using qv::contracts::ChartView;

constexpr int BARS = 100'000;
const QDateTime T0 = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

std::string iso(int minute)
{
    return T0.addSecs(qint64(minute) * 60).toString(Qt::ISODate).toStdString();
}

std::string spread(int i, int shift)
{
    return "0.00" + std::to_string(1000 + (i * 7 + shift) % 9000);
}

// The chart reply as the service sends it.
QByteArray reply_json(int bars)
{
    std::string out = R"({"binding_id":"6f1b6c1e-3a55-4b53-9b35-2d9b9c3f3b11","grid_mode":"manual","axis":"sell_a",)"
                      R"("tf":1,"mults":[2,3,4,5,6],"candles":[)";
    for (int i = 0; i < bars; ++i) {
        out += i ? "," : "";
        out += R"({"ts":")" + iso(i) + R"(","open":")" + spread(i, 0) + R"(","high":")" + spread(i, 5) +
               R"(","low":")" + spread(i, 1) + R"(","close":")" + spread(i, 3) + R"(","sample_count":3})";
    }
    out += R"(],"bands":[)";
    for (int i = 0; i < bars; ++i) {
        out += i ? "," : "";
        out += R"({"ts":")" + iso(i) + R"(","basis":")" + spread(i, 2) + R"(","upper":{)";
        for (int m = 2; m <= 6; ++m) {
            out += (m > 2 ? "," : "") + std::string("\"") + std::to_string(m) + "\":\"" + spread(i, m) + "\"";
        }
        out += R"(},"lower":{)";
        for (int m = 2; m <= 6; ++m) {
            out += (m > 2 ? "," : "") + std::string("\"") + std::to_string(m) + "\":\"-" + spread(i, m) + "\"";
        }
        out += "}}";
    }
    out += "]}";
    // Held as the HTTP client hands a body over: with the parser's room after it.
    QByteArray body = qv::wire::buffer_with_room(qsizetype(out.size()));
    std::memcpy(body.data(), out.data(), out.size());
    return body;
}

const QByteArray& reply()
{
    static const QByteArray body = reply_json(BARS);
    return body;
}

ChartTick tick_at(int minute, int n)
{
    ChartTick tick;
    qv::contracts::SpreadCandleView c;
    c.ts = T0.addSecs(qint64(minute) * 60);
    c.open = qv::Decimal::from_string(std::string_view("0.0012"));
    c.high = qv::Decimal::from_parts(false, 13 + unsigned(n % 5), -4);
    c.low = qv::Decimal::from_string(std::string_view("0.0011"));
    c.close = qv::Decimal::from_parts(false, 12 + unsigned(n % 3), -4);
    c.sample_count = 5;
    tick.current = c;
    qv::contracts::BandsPoint b;
    b.ts = c.ts;
    b.basis = c.close;
    for (std::int64_t m = 2; m <= 6; ++m) {
        b.upper.emplace_back(m, c.high);
        b.lower.emplace_back(m, c.low);
    }
    tick.band = b;
    return tick;
}

double floor_ms = 0;

// The floor: the same bytes parsed into a simdjson DOM tree.
void BM_DomParseChartReply(benchmark::State& state)
{
    const QByteArray& body = reply();
    const simdjson::padded_string padded(body.constData(), std::size_t(body.size()));
    simdjson::dom::parser parser;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root)) {
            state.SkipWithError("the reply does not parse");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    floor_ms = qv::bench::ms_per_iteration(start, state);
}
BENCHMARK(BM_DomParseChartReply)->Unit(benchmark::kMillisecond);

// Reading a reply into a state with every drawing cache built: what runs on a worker thread.
void BM_ReadChartReply(benchmark::State& state)
{
    const QByteArray& body = reply();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ChartView view = qv::api::read_model<ChartView>(body);
        ChartState chart;
        chart.load(std::move(view), false);
        chart.build_caches();
        benchmark::DoNotOptimize(chart.arrays().closes.data());
    }
    const double ms = qv::bench::ms_per_iteration(start, state);
    state.counters["MB"] = double(body.size()) / 1e6;
    if (floor_ms > 0) {
        state.counters["x_floor"] = ms / floor_ms;
    }
}
BENCHMARK(BM_ReadChartReply)->Unit(benchmark::kMillisecond);

// The two halves of the read: validating the JSON, then building the state and its caches.
void BM_ParseChartReply(benchmark::State& state)
{
    const QByteArray& body = reply();
    for (auto _ : state) {
        const ChartView view = qv::api::read_model<ChartView>(body);
        benchmark::DoNotOptimize(view.candles.size());
    }
}
BENCHMARK(BM_ParseChartReply)->Unit(benchmark::kMillisecond);

void BM_LoadChartState(benchmark::State& state)
{
    const ChartView view = qv::api::read_model<ChartView>(reply());
    for (auto _ : state) {
        ChartState chart;
        chart.load(view, false);
        chart.build_caches();
        benchmark::DoNotOptimize(chart.arrays().closes.data());
    }
}
BENCHMARK(BM_LoadChartState)->Unit(benchmark::kMillisecond);

ChartState& loaded()
{
    static ChartState chart = [] {
        ChartState s;
        s.load(qv::api::read_model<ChartView>(reply()), false);
        s.build_caches();
        return s;
    }();
    return chart;
}

// A tick for the newest bar, candle and band point: patched in place.
void BM_ApplyTickSameBar(benchmark::State& state)
{
    ChartState& chart = loaded();
    const int last = BARS - 1;
    int n = 0;
    for (auto _ : state) {
        chart.apply_tick(tick_at(last, n++));
    }
    benchmark::DoNotOptimize(chart.arrays().closes.back());
}
BENCHMARK(BM_ApplyTickSameBar)->Unit(benchmark::kMicrosecond);

// The same tick applied to a history of 1,000 bars: the cost must not depend on the length.
void BM_ApplyTickSameBarShortHistory(benchmark::State& state)
{
    ChartState chart;
    chart.load(qv::api::read_model<ChartView>(reply_json(1000)), false);
    chart.build_caches();
    int n = 0;
    for (auto _ : state) {
        chart.apply_tick(tick_at(999, n++));
    }
    benchmark::DoNotOptimize(chart.arrays().closes.back());
}
BENCHMARK(BM_ApplyTickSameBarShortHistory)->Unit(benchmark::kMicrosecond);

// A tick that opens a new bar (then its band point): appended, nothing rebuilt.
void BM_ApplyTickNewBar(benchmark::State& state)
{
    ChartState& chart = loaded();
    int minute = BARS + 1'000'000;
    for (auto _ : state) {
        chart.apply_tick(tick_at(minute, minute));
        ++minute;
    }
    benchmark::DoNotOptimize(chart.arrays().closes.back());
}
BENCHMARK(BM_ApplyTickNewBar)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The terminal reads its replies under these heap settings: large lists come from the heap
    // rather than fresh mappings.
    qv::process::configure_heap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
