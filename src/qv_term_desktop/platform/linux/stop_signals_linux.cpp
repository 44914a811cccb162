#include "qv_term_desktop/platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace qv::platform {
namespace {

struct StopSignal {
    int number;
    const char* name;
};

constexpr StopSignal SIGNALS[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
constexpr std::size_t COUNT = std::size(SIGNALS);

// Only lock-free atomics may be touched from a handler.
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<int> write_fd{-1};
std::atomic<int> requests{0};

// The rest belongs to the threads that install and read, never to the handler.
std::mutex guard;
int read_fd = -1;
struct sigaction previous[COUNT];
bool handled[COUNT] = {};

void on_stop(int signal)
{
    if (requests.fetch_add(1) > 0) {
        // The orderly shutdown is under way, or the event loop never read the first request.
        ::_exit(128 + signal);
    }
    const int saved = errno;
    const int fd = write_fd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // The pipe is empty and non-blocking: one byte always fits and the write never waits.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// Puts back what was there before, for the signals handled so far. Called with the guard held.
void restore()
{
    for (std::size_t i = 0; i < COUNT; ++i) {
        if (handled[i]) {
            ::sigaction(SIGNALS[i].number, &previous[i], nullptr);
            handled[i] = false;
        }
    }
    const int fd = write_fd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
    if (read_fd >= 0) {
        ::close(read_fd);
        read_fd = -1;
    }
}

}  // namespace

int watch_stop_signals()
{
    const std::lock_guard lock(guard);
    if (read_fd >= 0) {
        return read_fd;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    read_fd = fds[0];
    write_fd.store(fds[1]);
    requests.store(0);

    struct sigaction action {};
    action.sa_handler = on_stop;
    // Calls under way in other threads go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const StopSignal& stop : SIGNALS) {
        sigaddset(&action.sa_mask, stop.number);
    }
    for (std::size_t i = 0; i < COUNT; ++i) {
        struct sigaction before {};
        if (::sigaction(SIGNALS[i].number, nullptr, &before) != 0) {
            restore();
            return -1;
        }
        if (before.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(SIGNALS[i].number, &action, &previous[i]) != 0) {
            restore();
            return -1;
        }
        handled[i] = true;
    }
    return read_fd;
}

std::string take_stop_signal()
{
    const std::lock_guard lock(guard);
    if (read_fd < 0) {
        return {};
    }
    std::string name;
    unsigned char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(read_fd, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n && name.empty(); ++i) {
            for (const StopSignal& stop : SIGNALS) {
                if (stop.number == bytes[i]) {
                    name = stop.name;
                }
            }
        }
    }
    return name;
}

void unwatch_stop_signals()
{
    const std::lock_guard lock(guard);
    restore();
}

}  // namespace qv::platform
