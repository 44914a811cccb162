// The text of every cell of a 2,000-row scan, as the screener tab writes a page of results after
// each scan answer. The goal is under 5 ms for all rows.

#include "qv_term_desktop/screens/screener/screener_cells.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QList>

namespace {

using qv::wire::Decimal;

constexpr int ROWS = 2000;

// Prices, rates and volume are the same in each leg. The row sets the tickers and times, the side
// sets the exchange, the role and the stablecoin flag.
qv::screener::Leg leg(int row, int side, const QDateTime& now)
{
    qv::screener::Leg l;
    const QString ex = QString::number(side + 1);
    l.rank_role = side == 0 ? QStringLiteral("max_rate") : QStringLiteral("min_rate");
    l.exchange_id = side + 1;
    l.exchange = QStringLiteral("Exchange ") + ex;
    l.exchange_code = QStringLiteral("ex") + ex;
    l.market_type = QStringLiteral("cex_perp");
    l.ticker = QStringLiteral("AS%1USDT").arg(row);
    l.tv_ticker = QStringLiteral("EX%1:AS%2USDT.P").arg(ex).arg(row);
    l.quote = QStringLiteral("USDT");
    l.stablecoin = side == 0;
    l.last_price = Decimal::from_string(std::string_view("123.456781"));
    l.last_price_raw = Decimal::from_string(std::string_view("0.0041234"));
    l.volume_24h_usd = Decimal::from_string(std::string_view("10250000.5"));
    qv::screener::LegFunding f;
    f.rate = Decimal::from_string(std::string_view("0.0100"));
    f.rate_8h = Decimal::from_string(std::string_view("-0.01005"));
    f.period_hours = 8;
    // Adding the row in seconds spreads the funding times: row 0 is due in 3 h, row 1999 in 3 h 33
    // min 19 s.
    f.next_at = now.addSecs(3 * 3600 + row);
    l.funding = f;
    l.updated_at = now.addSecs(-row);
    return l;
}

QList<qv::screener::Row> rows(const QDateTime& now)
{
    QList<qv::screener::Row> out;
    for (int i = 0; i < ROWS; ++i) {
        qv::screener::Row r;
        // One arg() call fills both %1 markers: row 7 gets 1:1:AS7USDT:2:AS7USDT. The row number
        // keeps the keys distinct within a scan.
        r.key = QStringLiteral("1:1:AS%1USDT:2:AS%1USDT").arg(i);
        r.mode = QStringLiteral("price_spread");
        r.processor.id = 1;
        r.processor.name = QStringLiteral("Perp / Perp");
        r.base_asset = QStringLiteral("AS%1").arg(i);
        r.legs = {leg(i, 0, now), leg(i, 1, now)};
        r.metrics.spread_last_pct = Decimal::from_string(std::string_view("0.4321"));
        r.metrics.spread_bid_ask_pct = Decimal::from_string(std::string_view("-0.3015"));
        r.metrics.funding_diff_8h = Decimal::from_string(std::string_view("0.00125"));
        r.metrics.time_diff_minutes = Decimal::from_string(std::string_view("479.5"));
        r.metrics.lifetime_minutes = Decimal::from_string(std::string_view("125.7"));
        r.tv_formula = QStringLiteral("EX1:AS%1USDT.P/EX2:AS%1USDT.P").arg(i);
        out << r;
    }
    return out;
}

void BM_RowCells(benchmark::State& state)
{
    // The same fixed time builds the rows and writes their cells, so ages and countdowns do not
    // depend on when the benchmark runs.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-27T12:00:00Z"), Qt::ISODate);
    const QList<qv::screener::Row> scan = rows(now);
    // One iteration writes all 2,000 rows, so the reported time is that of the whole scan and
    // compares directly with the goal.
    for (auto _ : state) {
        for (const qv::screener::Row& row : scan) {
            QStringList cells = qv::screens::screener::row_cells(row, now);
            // Marks the list as used, so the compiler cannot drop the work that built it. Freeing
            // the list at the end of each pass is timed as well.
            benchmark::DoNotOptimize(cells);
        }
    }
    state.counters["rows"] = ROWS;
}
BENCHMARK(BM_RowCells)->Unit(benchmark::kMillisecond);

}  // namespace

// The stock main creates no QApplication, so the code measured here has to work without one.
BENCHMARK_MAIN();
