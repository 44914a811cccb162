// Formatting one page of a large table: 500 rows of 20 decimal cells (prices, sizes, amounts),
// the work of a full refill of the screener or the home list.
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 500;
constexpr int CELLS = 20;

std::vector<qv::Decimal> page_values()
{
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<long long> coeff(0, 99'999'999'999LL);
    std::uniform_int_distribution<int> scale(0, 10);
    std::vector<qv::Decimal> values;
    values.reserve(ROWS * CELLS);
    for (int i = 0; i < ROWS * CELLS; ++i) {
        const long long c = coeff(rng);
        values.push_back(qv::Decimal::from_parts(c % 3 == 0, static_cast<unsigned long long>(c), -scale(rng)));
    }
    return values;
}

// Each row: 8 plain numbers, 6 quotes, 4 grouped amounts with 2 places, 2 grouped without.
void BM_FormatPage(benchmark::State& state)
{
    const auto values = page_values();
    std::size_t chars = 0;
    for (auto _ : state) {
        for (int r = 0; r < ROWS; ++r) {
            const qv::Decimal* row = &values[std::size_t(r) * CELLS];
            for (int c = 0; c < CELLS; ++c) {
                QString text;
                if (c < 8) {
                    text = qv::text::num(row[c]);
                } else if (c < 14) {
                    text = qv::text::quote(row[c]);
                } else if (c < 18) {
                    text = qv::text::grouped(row[c], 2);
                } else {
                    text = qv::text::grouped(row[c]);
                }
                chars += std::size_t(text.size());
                benchmark::DoNotOptimize(text);
            }
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * ROWS * CELLS);
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FormatPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
