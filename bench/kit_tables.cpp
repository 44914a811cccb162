// Refilling a 500 x 20 table from freshly formatted texts, as screens do on every live frame:
// once with nothing changed (the common case, which must touch no item) and once with a single
// cell changed. Then the two costs that follow a refill: refitting every row after the row count
// changed, and painting the visible cells.
#include "widget_main.h"

#include "qv_term_desktop/kit/widgets/tables.h"

#include <QApplication>
#include <QImage>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int ROWS = 500;
constexpr int COLS = 20;

QList<QStringList> page()
{
    QList<QStringList> rows;
    rows.reserve(ROWS);
    for (int r = 0; r < ROWS; ++r) {
        QStringList row;
        row.reserve(COLS);
        for (int c = 0; c < COLS; ++c) row << QStringLiteral("%1.%2").arg(r * 37 + c).arg(c % 7);
        rows << row;
    }
    return rows;
}

std::unique_ptr<QTableWidget> filled(const QList<QStringList>& rows)
{
    QStringList cols;
    for (int c = 0; c < COLS; ++c) cols << QStringLiteral("Column %1").arg(c + 1);
    std::unique_ptr<QTableWidget> table(qv::widgets::build_table(cols));
    table->resize(1200, 800);
    qv::widgets::fill_rows(table.get(), rows);
    return table;
}

void BM_FillRowsUnchanged(benchmark::State& state)
{
    const QList<QStringList> rows = page();
    const auto table = filled(rows);
    for (auto _ : state) {
        const qv::widgets::RowsDelta delta = qv::widgets::fill_rows(table.get(), rows);
        benchmark::DoNotOptimize(delta.changed.size());
    }
    state.SetItemsProcessed(state.iterations() * ROWS * COLS);
}
BENCHMARK(BM_FillRowsUnchanged)->Unit(benchmark::kMicrosecond);

void BM_FillRowsOneCellChanged(benchmark::State& state)
{
    QList<QStringList> a = page();
    QList<QStringList> b = a;
    b[ROWS / 2][COLS / 2] = QStringLiteral("changed");
    const auto table = filled(a);
    bool flip = false;
    for (auto _ : state) {
        // Alternating between two pages makes every pass change exactly one cell.
        flip = !flip;
        const qv::widgets::RowsDelta delta = qv::widgets::fill_rows(table.get(), flip ? b : a);
        benchmark::DoNotOptimize(delta.changed.size());
    }
    state.SetItemsProcessed(state.iterations() * ROWS * COLS);
}
BENCHMARK(BM_FillRowsOneCellChanged)->Unit(benchmark::kMicrosecond);

void BM_ResizeAllRows(benchmark::State& state)
{
    const auto table = filled(page());
    const qv::widgets::RowsDelta resized{.resized = true};
    for (auto _ : state) qv::widgets::resize_changed_rows(table.get(), resized);
    state.SetItemsProcessed(state.iterations() * ROWS * COLS);
}
BENCHMARK(BM_ResizeAllRows)->Unit(benchmark::kMillisecond);

void BM_PaintVisibleCells(benchmark::State& state)
{
    const auto table = filled(page());
    table->ensurePolished();
    QImage image(table->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        table->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintVisibleCells)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_widget_benchmarks(argc, argv);
}
