// Reading a scan answer of 2,000 rows into the validated records, as the screener client reads
// every scan: the received body, and the records of the answer before destroyed once the new ones
// are read, as the scan feed lets an answer go when the next one comes. The goal is under 10 ms
// per answer. The answer's floor is a simdjson DOM parse of the same bytes; BM_ReadScanAnswer
// reports its time as a multiple of it ("x_floor"), a figure that moves less with the machine.

#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/received.h"

#include "per_iteration.h"

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

constexpr int ROWS = 2000;

std::string leg(int row, int side)
{
    const std::string n = std::to_string(row);
    const std::string ex = std::to_string(side + 1);
    return R"({"rank_role":"","exchange_id":)" + ex + R"(,"exchange":"Exchange )" + ex + R"(","exchange_code":"ex)" +
           ex +
           R"(","exchange_type":"cex","market_kind":"perp","market_type":"cex_perp",)"
           R"("ticker":"AS)" +
           n + R"(USDT","tv_ticker":"EX)" + ex + ":AS" + n +
           R"(USDT.P","quote":"USDT","prefix":null,"stablecoin":true,"last_price":"123.45678)" + ex +
           R"(","last_price_raw":"123.45678","bid1":"123.4561","ask1":"123.4574","volume_24h_usd":"10250000",)"
           R"("volume_24h_raw":"83000.5","funding":{"rate":"0.0100","rate_8h":"0.0100","period_hours":8,)"
           R"("next_at":"2026-12-27T16:00:00Z"},"updated_at":"2026-12-27T12:00:01.250Z",)"
           R"("link_tool":"https://ex)" +
           ex + R"(.example/trade/AS)" + n +
           R"(USDT","related_options":[{"market_type":"cex_perp","processor_id":1,"processor_code":"perp_perp",)"
           R"("display_name":"Perp / Perp"},{"market_type":"cex_spot","processor_id":2,"processor_code":"perp_spot",)"
           R"("display_name":"Perp / Spot"}]})";
}

std::string scan_answer()
{
    std::string out = R"({"mode":"price_spread","template_id":12,"processor_ids":[1],"rows":[)";
    for (int i = 0; i < ROWS; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0) {
            out += ',';
        }
        out += R"({"key":"1:1:AS)" + n + R"(USDT:2:AS)" + n +
               R"(USDT","mode":"price_spread","processor":{"id":1,"code":"perp_perp","name":"Perp / Perp"},)"
               R"("base_asset":"AS)" +
               n + R"(","identity":{"processor_id":1,"ticker_max":"AS)" + n +
               R"(USDT","exchange_id_max":1,"ticker_min":"AS)" + n + R"(USDT","exchange_id_min":2},"legs":[)" +
               leg(i, 0) + "," + leg(i, 1) +
               R"(],"metrics":{"spread_last_pct":"0.4321","spread_bid_ask_pct":"0.3012","funding_diff_8h":null,)"
               R"("time_diff_minutes":null,"lifetime_minutes":"37","lifetime_open_ended":false},)"
               R"("binding_code":null,"tv_formula":"EX1:AS)" +
               n + "USDT.P/EX2:AS" + n + R"(USDT.P","favorite":false,"computed_at":"2026-12-27T12:00:02Z"})";
    }
    out += R"(],"total_found":2000,"limit":2000,"computed_at":"2026-12-27T12:00:02Z",)"
           R"("cache":{"status":"fresh","ttl_seconds":10}})";
    return out;
}

double floor_ms = 0;

// The floor: the same bytes parsed into a simdjson DOM tree.
void BM_DomParseScanAnswer(benchmark::State& state)
{
    const std::string sent = scan_answer();
    const simdjson::padded_string padded(sent);
    simdjson::dom::parser parser;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root)) {
            state.SkipWithError("the answer does not parse");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    floor_ms = qv::bench::ms_per_iteration(start, state);
}
BENCHMARK(BM_DomParseScanAnswer)->Unit(benchmark::kMillisecond);

void BM_ReadScanAnswer(benchmark::State& state)
{
    // The body as the client receives it from the network: with the reader's room after it.
    const std::string sent = scan_answer();
    QByteArray bytes = qv::wire::buffer_with_room(qsizetype(sent.size()));
    std::memcpy(bytes.data(), sent.data(), sent.size());
    // The feed holds an answer until the next one is read, and only then lets it go.
    qv::screener::ScanResult held;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto result = qv::wire::parse<qv::screener::ScanResult>(bytes);
        benchmark::DoNotOptimize(result);
        held = std::move(result);
    }
    const double ms = qv::bench::ms_per_iteration(start, state);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["rows"] = ROWS;
    if (floor_ms > 0) {
        state.counters["x_floor"] = ms / floor_ms;
    }
}
BENCHMARK(BM_ReadScanAnswer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
