#pragma once

#include "qv_term_desktop/platform/thread_stack.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv::process {

// Interval of the GUI thread's heartbeat timer, milliseconds.
inline constexpr int BEAT_MS = 100;
// A gap between heartbeats longer than this is a stall, seconds.
inline constexpr double STALL_S = 0.25;
// Period of the checker thread, seconds.
inline constexpr double CHECK_S = 0.05;
// Least time between two stack samples of one stall, seconds.
inline constexpr double SAMPLE_EVERY_S = 0.25;
// Stack samples kept per stall.
inline constexpr int MAX_SAMPLES = 8;
// A gap between two checks longer than this may be a suspension of the machine or process...
inline constexpr double OVERSLEEP_S = 1.0;
// ...and is one when the process used less than this share of the gap as CPU time.
inline constexpr double SUSPEND_CPU_SHARE = 0.2;
// A stall at the same place within this many seconds of the last report gets the short message.
inline constexpr double REPEAT_QUIET_S = 60.0;
// Frames kept in a place text.
inline constexpr int STACK_DEPTH = 14;

// Seconds on some clock.
using Clock = std::function<double()>;
// The place text of a thread: its innermost STACK_DEPTH frames, outermost first, one per line,
// each indented by two blanks.
using StackSource = std::function<QString(platform::ThreadId)>;

// Everything a watch may be given instead of its defaults (tests give fakes).
struct Options {
    std::optional<double> stall_s;  // default STALL_S
    Clock clock;                    // default: a monotonic clock
    Clock cpu_clock;                // default: the process's CPU time
    // Default: the thread's return addresses, resolved to place texts only once a stall is over
    // and about to be reported, by the checker thread (see platform::resolve_stacks).
    StackSource stack_source;
    std::optional<platform::ThreadId> thread;  // default: the constructing thread
};

// Notices that the GUI thread stopped turning, samples where it is stuck while it is stuck and,
// once it turns again, logs one warning with the stall's length and the place seen most often.
// It never interrupts the GUI thread's work beyond the few microseconds a stack sample takes.
// With a given stack source the GUI thread writes the warning as the stall ends; with the default
// one the checker does, after it has resolved the samples' addresses.
class LoopWatch : public QObject {
public:
    explicit LoopWatch(Options options = {}, QObject* parent = nullptr);
    // Stops the checker and waits for it (at most one check period).
    ~LoopWatch() override;

    // The heartbeat; GUI thread only. Reports a stall that has just ended (or hands it to the
    // checker when its samples are yet to be resolved).
    void beat();
    // One check; the checker thread (tests call it directly). Writes a handed-over report first.
    void check();
    // Starts the checker thread "loop-watch"; a second call does nothing.
    void start();
    // The checker ends at its next wake-up.
    void stop();

private:
    // One sample: the place text from a given stack source, or the raw addresses to resolve.
    struct Sample {
        QString place;
        std::vector<std::uintptr_t> stack;
    };
    struct Pending {
        std::vector<Sample> samples;
        double stall = 0;
        double now = 0;
    };

    void run_checker();
    void report_pending();
    void report(const QStringList& places, double stall, double now);

    const double stall_s_;
    const Clock clock_;
    const Clock cpu_clock_;
    const StackSource stack_source_;
    const platform::ThreadId thread_;

    std::mutex lock_;
    double last_beat_;
    quint64 beats_ = 0;
    double last_check_;
    double last_cpu_;
    std::vector<Sample> samples_;
    double next_sample_ = 0;
    std::optional<Pending> pending_;
    // Touched by the thread that writes reports only (see the class comment).
    QString last_place_;
    double last_report_;

    std::mutex stop_lock_;
    std::condition_variable stop_signal_;
    bool stop_ = false;
    std::thread checker_;
};

// Creates the watch on the calling (GUI) thread, owned by `owner`, with a heartbeat timer of
// BEAT_MS owned by `owner` too; starts the timer and the checker.
LoopWatch* install(QObject* owner);

// The place text of `thread` cut from a dump of thread stacks: sections begin with a header
// line "Thread 0x<hex id> ..." and end at an empty line or the next header; frame lines
// ("  File \"<file>\", line <n> in <function>") become "  <file>:<n> in <function>", other
// lines are kept without trailing blanks. The first STACK_DEPTH lines (innermost first in the
// dump) are returned outermost first. No section or no frame: one line saying the stack is
// unavailable.
QString thread_stack(const QString& dump, platform::ThreadId thread);

// The place text of `thread` from its resolved frames: writes them as a dump and cuts the place
// text out of it with thread_stack.
QString place_text(platform::ThreadId thread, const std::vector<platform::StackFrame>& frames);

// Samples `thread`'s stack and resolves it to its place text at once.
QString main_thread_stack(platform::ThreadId thread);

}  // namespace qv::process
