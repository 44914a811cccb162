/*
 * Detects a blocked event loop: one thread stamps the time of each beat, and a checker thread
 * watches how old the stamp grows. While it is overdue the checker collects stack samples. The
 * beat that ends the stall takes them and either reports directly or leaves them in pending_ for
 * the checker's next pass. lock_ guards what both threads touch and is released around sampling,
 * resolving and logging, so neither side waits for the other's slow work. The free functions at
 * the end build the place text by which samples are compared.
 */
#include "qv_term_desktop/runtime/process/loop_watch.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/process/crash_guard.h"

#include <QRegularExpression>
#include <QTimer>

#include <spdlog/logger.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

namespace qv::process {
namespace {

const QString UNAVAILABLE = QStringLiteral("  Стек главного потока недоступен");
// How long a stack sample may wait for the watched thread to answer, milliseconds.
constexpr int SAMPLE_TIMEOUT_MS = 200;

const qv::log::Module logger("qv_term_desktop.loop_watch");

double monotonic_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double process_cpu_seconds()
{
    // This clock adds up the CPU time of all threads and stands still while the process is frozen,
    // which is how check() tells a suspension from a stall.
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// The sample that occurs most often; on equal counts the one sampled first.
std::pair<QString, int> most_frequent(const QStringList& samples)
{
    QString best;
    int best_count = 0;
    for (const QString& sample : samples) {
        // Counting anew for each sample is quadratic, but a stall holds at most MAX_SAMPLES of
        // them. For A, B, B, A the result is A with 2, since B's 2 is not greater.
        const int count = int(samples.count(sample));
        if (count > best_count) {
            best = sample;
            best_count = count;
        }
    }
    return {best, best_count};
}

}  // namespace

// With last_report_ at minus infinity the elapsed time is infinite, so the first report takes the
// long form whatever its place is.
LoopWatch::LoopWatch(Options options, QObject* parent)
    : QObject(parent),
      stall_s_(options.stall_s.value_or(STALL_S)),
      clock_(options.clock ? std::move(options.clock) : Clock(monotonic_seconds)),
      cpu_clock_(options.cpu_clock ? std::move(options.cpu_clock) : Clock(process_cpu_seconds)),
      stack_source_(std::move(options.stack_source)),
      thread_(options.thread.value_or(platform::current_thread_id())),
      last_report_(-std::numeric_limits<double>::infinity())
{
    last_beat_ = clock_();
    last_check_ = last_beat_;
    last_cpu_ = cpu_clock_();
}

LoopWatch::~LoopWatch()
{
    stop();
    // The checker uses the members, so it has to be joined before they go; destroying a joinable
    // std::thread would also terminate the process.
    if (checker_.joinable()) {
        checker_.join();
    }
}

void LoopWatch::beat()
{
    const double now = clock_();
    std::vector<Sample> samples;
    double stall = 0;
    {
        std::lock_guard guard(lock_);
        stall = now - last_beat_;
        samples.swap(samples_);
        last_beat_ = now;
        // The new count tells a check() that is sampling right now that its sample came too late.
        ++beats_;
        // A gap without samples stays silent however long it was; this is also how a suspension,
        // for which check() clears the samples, goes unreported.
        if (samples.empty() || stall <= stall_s_) {
            return;
        }
        if (!stack_source_) {
            // Resolving the addresses reads the debug information: the checker's work, not this thread's.
            pending_ = Pending{std::move(samples), stall, now};
            return;
        }
    }
    QStringList places;
    for (const Sample& sample : samples) {
        places.append(sample.place);
    }
    report(places, stall, now);
}

void LoopWatch::check()
{
    report_pending();
    const double now = clock_();
    const double cpu = cpu_clock_();
    quint64 beats_seen = 0;
    {
        std::lock_guard guard(lock_);
        const double gap = now - last_check_;
        const double cpu_used = cpu - last_cpu_;
        last_check_ = now;
        last_cpu_ = cpu;
        // Example: after a gap of 10 s, 0.5 s of CPU time is below 0.2 * 10 = 2 s and counts as a
        // suspension, while 3 s of CPU time leaves the stall running.
        if (gap > OVERSLEEP_S && cpu_used < SUSPEND_CPU_SHARE * gap) {
            // The machine slept or the process was frozen from outside: not a stall.
            last_beat_ = now;
            samples_.clear();
            return;
        }
        // With the last beat at 10.00 and the default limit, the first sample falls on the first
        // check after 10.25 and the others follow at least 0.25 s apart. Once MAX_SAMPLES are
        // kept, a longer stall is still timed but no longer sampled.
        const bool due = now - last_beat_ > stall_s_ && samples_.size() < MAX_SAMPLES && now >= next_sample_;
        if (!due) {
            return;
        }
        next_sample_ = now + SAMPLE_EVERY_S;
        beats_seen = beats_;
    }
    Sample sample;
    // Sampling runs without lock_: the capture may wait up to SAMPLE_TIMEOUT_MS, and beat() would
    // be held up for as long if it needed the lock meanwhile.
    if (stack_source_) {
        sample.place = stack_source_(thread_);
    } else {
        sample.stack = platform::capture_stack(thread_, STACK_DEPTH, SAMPLE_TIMEOUT_MS);
    }
    std::lock_guard guard(lock_);
    if (beats_ == beats_seen) {  // a sample taken after the loop resumed says nothing
        samples_.push_back(std::move(sample));
    }
}

void LoopWatch::report_pending()
{
    std::optional<Pending> pending;
    {
        std::lock_guard guard(lock_);
        // Swapping with an empty optional takes the stall and clears the slot in one step, so it
        // is reported once.
        pending.swap(pending_);
    }
    if (!pending) {
        return;
    }
    std::vector<std::vector<std::uintptr_t>> stacks;
    stacks.reserve(pending->samples.size());
    for (Sample& sample : pending->samples) {
        stacks.push_back(std::move(sample.stack));
    }
    QStringList places;
    for (const auto& frames : platform::resolve_stacks(stacks, true)) {
        places.append(place_text(thread_, frames));
    }
    {
        // The time spent resolving is the checker's own, not a suspension of the process.
        std::lock_guard guard(lock_);
        last_check_ = clock_();
        last_cpu_ = cpu_clock_();
    }
    // The time passed on is that of the beat that ended the stall, so the quiet period does not
    // depend on how long resolving took.
    report(places, pending->stall, pending->now);
}

void LoopWatch::start()
{
    // The thread stays joinable after stop(), because only the destructor joins it; a stopped
    // watch therefore does not start again.
    if (checker_.joinable()) {
        return;
    }
    {
        std::lock_guard guard(stop_lock_);
        stop_ = false;
    }
    checker_ = std::thread([this] { run_checker(); });
}

void LoopWatch::stop()
{
    {
        std::lock_guard guard(stop_lock_);
        stop_ = true;
    }
    stop_signal_.notify_all();
}

void LoopWatch::run_checker()
{
    platform::set_current_thread_name("loop-watch");
    const auto period = std::chrono::duration<double>(CHECK_S);
    for (;;) {
        {
            std::unique_lock guard(stop_lock_);
            // The predicate is tested before waiting, so a stop() that came during check() is
            // noticed at once and not a period later.
            if (stop_signal_.wait_for(guard, period, [this] { return stop_; })) {
                return;
            }
        }
        // An exception that left the thread function would terminate the process.
        try {
            check();
        } catch (...) {
            // Heartbeats go on, but no stall is reported any more.
            try {
                logger()->error("Сбой сторожа главного потока, наблюдение остановлено\n{}",
                                process::describe(std::current_exception()));
            } catch (...) {}
            return;
        }
    }
}

void LoopWatch::report(const QStringList& places, double stall, double now)
{
    const auto [place, count] = most_frequent(places);
    // Short messages renew last_report_ too: stalls at one place at 0, 50 and 100 s give one long
    // message and two short ones.
    if (place == last_place_ && now - last_report_ < REPEAT_QUIET_S) {
        logger()->warn("Главный поток простоял {:.2f} с там же, где в прошлый раз", stall);
    } else {
        logger()->warn("Главный поток простоял {:.2f} с; стоял здесь в {} из {} замеров:\n{}", stall, count,
                       places.size(), place.toStdString());
    }
    last_place_ = place;
    last_report_ = now;
}

LoopWatch* install(QObject* owner)
{
    auto* watch = new LoopWatch({}, owner);
    auto* timer = new QTimer(owner);
    timer->setInterval(BEAT_MS);
    // The timer fires only while the event loop turns, which makes beat() a sign of life. BEAT_MS
    // has to stay well below the stall limit, or ordinary gaps would count as stalls.
    QObject::connect(timer, &QTimer::timeout, watch, &LoopWatch::beat);
    timer->start();
    watch->start();
    return watch;
}

QString thread_stack(const QString& dump, platform::ThreadId thread)
{
    static const QRegularExpression header(QStringLiteral("^(?:Current thread|Thread) 0x([0-9a-fA-F]+)"));
    static const QRegularExpression frame(QStringLiteral("^\\s*File \"(.*)\", line (\\d+) in (.*)$"));
    QStringList lines;
    bool inside = false;
    bool any_frame = false;
    for (const QString& raw : dump.split(u'\n')) {
        QString line = raw;
        while (!line.isEmpty() && line.back().isSpace()) {
            line.chop(1);
        }
        const auto head = header.match(line);
        if (head.hasMatch()) {
            if (inside) {
                break;
            }
            bool ok = false;
            // An id too large for 64 bits leaves ok false, so its section is skipped instead of
            // matched by accident.
            inside = head.captured(1).toULongLong(&ok, 16) == thread && ok;
            continue;
        }
        if (!inside) {
            continue;
        }
        if (line.isEmpty()) {
            break;
        }
        // The dump lists the innermost frame first, so the cap drops the outer ones. Lines that
        // are not frames use up places as well.
        if (lines.size() < STACK_DEPTH) {
            const auto parts = frame.match(line);
            if (parts.hasMatch()) {
                any_frame = true;
                // Passing all three strings to one arg call replaces the markers in a single pass,
                // so a "%2" inside a file name stays as it is.
                line = QStringLiteral("  %1:%2 in %3").arg(parts.captured(1), parts.captured(2), parts.captured(3));
            }
            lines.append(line);
        }
    }
    if (!any_frame) {
        return UNAVAILABLE;
    }
    std::reverse(lines.begin(), lines.end());
    return lines.join(u'\n');
}

QString place_text(platform::ThreadId thread, const std::vector<platform::StackFrame>& frames)
{
    QString buffer = QStringLiteral("Thread 0x%1 (most recent call first):\n").arg(thread, 0, 16);
    for (const auto& f : frames) {
        buffer += QStringLiteral("  File \"%1\", line %2 in %3\n")
                      .arg(f.file.empty() ? QStringLiteral("??") : QString::fromStdString(f.file))
                      .arg(f.line)
                      .arg(f.function.empty() ? QStringLiteral("??") : QString::fromStdString(f.function));
    }
    // Going through thread_stack gives the same cap, order and fallback as for a dump; with no
    // frames only the header is written and the text says the stack is unavailable.
    return thread_stack(buffer, thread);
}

QString main_thread_stack(platform::ThreadId thread)
{
    return place_text(thread,
                      platform::resolve_stack(platform::capture_stack(thread, STACK_DEPTH, SAMPLE_TIMEOUT_MS), true));
}

}  // namespace qv::process
