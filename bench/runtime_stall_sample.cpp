// One stall sample of the GUI thread's watchdog: the stack of a busy thread captured and resolved
// to file, line and function, as the watchdog writes it, and the resident memory the samples
// leave behind in the process (it grows with the debug information read: the terminal's own is
// far larger than this program's).
#include "qv_term_desktop/runtime/process/loop_watch.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace qv;

double resident_mb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

[[gnu::noinline]] void spin(const std::atomic<bool>& keep)
{
    while (keep.load()) {
        asm volatile("" ::: "memory");
    }
}

void BM_StallSample(benchmark::State& state)
{
    std::atomic<bool> keep{true};
    std::atomic<platform::ThreadId> busy{0};
    std::thread spinner([&] {
        busy = platform::current_thread_id();
        spin(keep);
    });
    while (busy.load() == 0) {
        std::this_thread::yield();
    }
    const double before = resident_mb();
    std::size_t chars = 0;
    for (auto _ : state) {
        const QString place = qv::process::main_thread_stack(busy.load());
        chars += std::size_t(place.size());
    }
    state.counters["resident_added_MB"] = resident_mb() - before;
    keep = false;
    spinner.join();
    benchmark::DoNotOptimize(chars);
}
BENCHMARK(BM_StallSample)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
