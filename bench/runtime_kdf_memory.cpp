// What one passcode derivation at the default cost (N = 2^17, r = 8: 128 MiB of working memory)
// leaves behind in the process, run as the terminal runs it: on a worker of the thread pool,
// under the heap settings of main(). "peak_MB" is the most heap in use on the way, "held_MB" the
// heap still in use once it is over; "rss_peak_MB" how far the resident set rose above where it
// started, "rss_after_MB" how much of that it still holds afterwards (the goal: nothing).
#include "heap_peak.h"

#include "qv_term_desktop/runtime/identity/passcode_rules.h"
#include "qv_term_desktop/runtime/process/heap_release.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using namespace qv;

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

void BM_DerivationLeavesNothing(benchmark::State& state)
{
    const identity::KdfParams params = identity::new_params();
    double rss_peak = 0;
    double rss_after = 0;
    long long peak = 0;
    long long held = 0;
    for (auto _ : state) {
        const double before = status_mb("VmRSS");
        peak = heap_peak::measure([&] {
            QFuture<QByteArray> future =
                QtConcurrent::run([params] { return identity::derive_key(QStringLiteral("k7m2q9"), params); });
            // Not waitForFinished(): that may run the work on this thread, which the derivation refuses.
            while (!future.isFinished()) {
                QThread::msleep(5);
            }
            benchmark::DoNotOptimize(future.result());
        });
        held = heap_peak::in_use.load();
        rss_peak = status_mb("VmHWM") - before;
        rss_after = status_mb("VmRSS") - before;
    }
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["held_MB"] = double(held) / 1e6;
    state.counters["rss_peak_MB"] = rss_peak;
    state.counters["rss_after_MB"] = rss_after;
}
BENCHMARK(BM_DerivationLeavesNothing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    process::configure_heap();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
