// A scan answer of 500 rows rendered into the screener's results model and the table view that
// shows it: once when every value changed since the last answer (goal under 16 ms), once when
// nothing changed (goal under 2 ms).

#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/screens/common/delegates_legs.h"
#include "qv_term_desktop/screens/screener/screener_results_model.h"
#include "widget_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QList>
#include <QTableView>

#include <memory>

namespace {

using qv::wire::Decimal;
namespace sc = qv::screens::screener;

// Counts scan rows before flattening; the number of table lines is up to flatten().
constexpr int ROWS = 500;

Decimal dec(const QString& text)
{
    return Decimal::from_string(text.toStdString());
}

// The variant changes the leg's price, volume, rates and times but leaves its exchange and tickers
// alone, so two variants describe the same leg at different moments.
qv::screener::Leg leg(int row, int side, int variant, const QDateTime& now)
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
    // The two sides differ as well as the variants: variant 1 gives 123.47 and 123.48, variant 2
    // gives 123.414 and 123.415.
    l.last_price = dec(QStringLiteral("123.4%1").arg(variant * 7 + side));
    l.volume_24h_usd = dec(QStringLiteral("1025000%1.5").arg(variant));
    qv::screener::LegFunding f;
    f.rate = dec(QStringLiteral("0.010%1").arg(variant));
    f.rate_8h = dec(QStringLiteral("-0.0100%1").arg(variant));
    f.period_hours = 8;
    // Each variant moves the funding time a whole minute later, and updated_at below a minute
    // earlier, on top of the per-row seconds.
    f.next_at = now.addSecs(3 * 3600 + row + variant * 60);
    l.funding = f;
    l.updated_at = now.addSecs(-row - variant * 60);
    return l;
}

QList<sc::FlatRow> answer(int variant, const QDateTime& now)
{
    QList<qv::screener::Row> rows;
    for (int i = 0; i < ROWS; ++i) {
        qv::screener::Row r;
        // The key leaves the variant out, so answers of different variants list the same rows in
        // the same order and differ only in values.
        r.key = QStringLiteral("1:1:AS%1USDT:2:AS%1USDT").arg(i);
        r.mode = QStringLiteral("price_spread");
        r.processor.id = 1;
        r.processor.name = QStringLiteral("Perp / Perp");
        r.base_asset = QStringLiteral("AS%1").arg(i);
        r.legs = {leg(i, 0, variant, now), leg(i, 1, variant, now)};
        r.metrics.spread_last_pct = dec(QStringLiteral("0.43%1").arg(variant));
        r.metrics.spread_bid_ask_pct = dec(QStringLiteral("-0.30%1").arg(variant));
        r.metrics.funding_diff_8h = dec(QStringLiteral("0.0012%1").arg(variant));
        // The marker sits inside the number: variant 1 gives 471.5 and variant 2 gives 472.5.
        r.metrics.time_diff_minutes = dec(QStringLiteral("47%1.5").arg(variant));
        r.metrics.lifetime_minutes = dec(QStringLiteral("12%1.7").arg(variant));
        r.tv_formula = QStringLiteral("EX1:AS%1USDT.P/EX2:AS%1USDT.P").arg(i);
        rows << r;
    }
    return sc::flatten(rows);
}

struct Table {
    sc::ResultsModel* model = new sc::ResultsModel();
    // Members are initialised in declaration order, so model must stay above view, whose
    // initialiser uses it.
    std::unique_ptr<QTableView> view{qv::widgets::build_view(model)};
    Table()
    {
        qv::screens::common::leg_lines(view.get(), sc::BINDING_COL);
        view->resize(1600, 900);
        view->show();
    }
};

// Built on first use, because a widget needs a running QApplication, and then shared by both
// benchmarks. The holder is returned by reference so that main can destroy the table; a call after
// that would build a new one.
std::unique_ptr<Table>& table()
{
    static std::unique_ptr<Table> held;
    if (!held) held = std::make_unique<Table>();
    return held;
}

void render(Table& t, const QList<sc::FlatRow>& lines, const QDateTime& now, const sc::ResultColors& colors)
{
    t.model->set_lines(lines, now, QStringLiteral("price_spread"), colors);
    // The view's repaints are queued as events; handling them here puts painting inside the timed
    // part, not just the model update.
    QApplication::processEvents();
}

void BM_EveryValueChanged(benchmark::State& state)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-27T12:00:00Z"), Qt::ISODate);
    const QList<sc::FlatRow> a = answer(1, now);
    const QList<sc::FlatRow> b = answer(2, now);
    const sc::ResultColors colors = sc::palette_colors();
    Table& t = *table();
    // The table may still show what another benchmark left, so it is brought to a known answer
    // before timing. The loop then starts with b, and each render replaces the other variant.
    render(t, a, now, colors);
    bool flip = false;
    for (auto _ : state) {
        render(t, flip ? a : b, now, colors);
        flip = !flip;
    }
    state.counters["rows"] = ROWS;
}
BENCHMARK(BM_EveryValueChanged)->Unit(benchmark::kMillisecond);

void BM_NothingChanged(benchmark::State& state)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-27T12:00:00Z"), Qt::ISODate);
    // Two answers read apart that hold the same values, as two scans of an unchanged market.
    const QList<sc::FlatRow> a = answer(1, now);
    const QList<sc::FlatRow> b = answer(1, now);
    const sc::ResultColors colors = sc::palette_colors();
    Table& t = *table();
    render(t, a, now, colors);
    bool flip = false;
    for (auto _ : state) {
        // Alternating two separately built lists means a render never gets the list it was last
        // given, so equal rows have to be recognised by their values and not by shared list data.
        render(t, flip ? a : b, now, colors);
        flip = !flip;
    }
    state.counters["rows"] = ROWS;
}
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Widgets must go before the QApplication does, which a function-local static would not ensure
    // by itself, so the table is dropped through this callback.
    return run_widget_benchmarks(argc, argv, [] { table().reset(); });
}
