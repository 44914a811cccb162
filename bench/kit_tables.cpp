// Refilling a 500 x 20 table from freshly formatted texts, as screens do on every live frame:
// once with nothing changed (the common case, which must touch no item) and once with a single
// cell changed.
#include "qv_term_desktop/widgets/tables.h"

#include <QApplication>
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

}  // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
