/*
 * Checks how stop requests reach the program through a descriptor. After watch_stop_signals a
 * first signal makes the descriptor readable and take_stop_signal returns its name once; a second
 * signal ends the process with 128 plus its number. Signals and their handlers belong to the whole
 * process, so each scenario runs in a forked child, whose exit code names the failed step or whose
 * end is itself the result.
 */
#include "qv_term_desktop/platform/stop_signals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

// Each case runs in a child, whose handlers and end the parent reads from its status. The child
// ends with a code below 20 when a step failed, naming the step.
int in_child(int (*body)(int signal), int signal)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body(signal));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

bool readable(int fd)
{
    // Waits at most five seconds. The event bits are checked too, because poll also counts an
    // entry as ready on an error or a hang-up.
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 5000) == 1 && (entry.revents & POLLIN) != 0;
}

const char* name_of(int signal)
{
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
}

TEST(StopSignals, TheFirstRequestIsReadFromTheDescriptorAndTheSecondEndsTheProcessAtOnce)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const int status = in_child(
            [](int sig) {
                const int fd = qv::platform::watch_stop_signals();
                // Watching twice must give back the same descriptor.
                if (fd < 0 || qv::platform::watch_stop_signals() != fd) {
                    return 1;
                }
                if (!qv::platform::take_stop_signal().empty()) {
                    return 2;  // nothing came yet
                }
                // The child has a single thread, so raise returns only after the handler has run.
                std::raise(sig);
                if (!readable(fd) || qv::platform::take_stop_signal() != name_of(sig)) {
                    return 3;
                }
                if (!qv::platform::take_stop_signal().empty()) {
                    return 4;  // read once
                }
                std::raise(sig);
                return 5;  // the second request must not come back
            },
            signal);
        ASSERT_TRUE(WIFEXITED(status)) << name_of(signal) << " status " << status;
        // For SIGTERM, which is 15, this is 143; for SIGINT 130 and for SIGHUP 129. It is a normal
        // exit, not a death by signal.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << name_of(signal);
    }
}

TEST(StopSignals, ASecondRequestEndsTheProcessEvenWhenTheFirstWasNeverRead)
{
    const int status = in_child(
        [](int sig) {
            if (qv::platform::watch_stop_signals() < 0) {
                return 1;
            }
            // Requests are counted across signals: SIGHUP is the first and SIGTERM the second, so
            // the exit code is that of SIGTERM, 143 and not 129.
            std::raise(SIGHUP);
            std::raise(sig);
            return 5;
        },
        SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

TEST(StopSignals, ASignalIgnoredAtStartStaysIgnored)
{
    const int status = in_child(
        [](int) {
            // Has to come before watching, which looks at the action in force at that moment.
            std::signal(SIGHUP, SIG_IGN);
            const int fd = qv::platform::watch_stop_signals();
            if (fd < 0) {
                return 1;
            }
            std::raise(SIGHUP);
            // Raised twice, because a watched signal would end the process at the second request.
            std::raise(SIGHUP);
            pollfd entry{fd, POLLIN, 0};
            // Zero means that the wait timed out, so nothing was written to the descriptor.
            if (::poll(&entry, 1, 200) != 0) {
                return 2;
            }
            std::raise(SIGTERM);
            return readable(fd) && qv::platform::take_stop_signal() == "SIGTERM" ? 0 : 3;
        },
        0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StopSignals, UnwatchingPutsThePreviousActionsBack)
{
    // A handler of the program's own before, then the default action of a signal.
    const int status = in_child(
        [](int) {
            // Static, since a signal handler cannot capture, and of the type that a handler may
            // write.
            static volatile std::sig_atomic_t own = 0;
            std::signal(SIGINT, [](int) { own = 1; });
            if (qv::platform::watch_stop_signals() < 0) {
                return 1;
            }
            qv::platform::unwatch_stop_signals();
            // After unwatching, asking for a signal gives an empty answer.
            if (!qv::platform::take_stop_signal().empty()) {
                return 2;
            }
            std::raise(SIGINT);
            if (own != 1) {
                return 3;
            }
            // Watching again starts afresh: one request is read, not ended on.
            const int fd = qv::platform::watch_stop_signals();
            std::raise(SIGTERM);
            if (fd < 0 || !readable(fd) || qv::platform::take_stop_signal() != "SIGTERM") {
                return 4;
            }
            qv::platform::unwatch_stop_signals();
            // SIGTERM had its default action before watching, so it now kills the child. The
            // parent therefore expects death by signal, where a watched second request would have
            // been an exit with 143.
            std::raise(SIGTERM);
            return 5;
        },
        0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
