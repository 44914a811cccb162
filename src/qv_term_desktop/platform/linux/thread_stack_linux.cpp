#include "qv_term_desktop/platform/thread_stack.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef QV_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

namespace qv::platform {
namespace {

// The interrupted thread records its stack in this signal's handler.
const int CAPTURE_SIGNAL = SIGRTMIN + 7;
constexpr int CAPTURE_CAPACITY = 256;
// The handler's own frame and the kernel's return trampoline sit above the interrupted code.
constexpr int HANDLER_FRAMES = 2;

// One capture at a time: the request, the answer and the buffer are shared with the handler.
std::mutex capture_guard;
std::atomic<int> request_state{0};  // 0 idle, 1 asked, 2 being written
void* capture_buffer[CAPTURE_CAPACITY];
std::atomic<int> capture_count{0};
sem_t capture_done;

void on_capture(int, siginfo_t*, void*)
{
    const int saved_errno = errno;
    int asked = 1;
    if (request_state.compare_exchange_strong(asked, 2)) {
        capture_count.store(::backtrace(capture_buffer, CAPTURE_CAPACITY));
        request_state.store(0);
        ::sem_post(&capture_done);
    }
    errno = saved_errno;
}

bool install_capture_handler()
{
    static const bool installed = [] {
        void* warm[2];
        ::backtrace(warm, 2);  // loads libgcc outside any handler
        if (::sem_init(&capture_done, 0, 0) != 0) {
            return false;
        }
        struct sigaction action {};
        action.sa_sigaction = on_capture;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(CAPTURE_SIGNAL, &action, nullptr) == 0;
    }();
    return installed;
}

timespec deadline_after(int timeout_ms)
{
    timespec at{};
    ::clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += timeout_ms / 1000;
    at.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000L;
    if (at.tv_nsec >= 1'000'000'000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1'000'000'000L;
    }
    return at;
}

bool wait_done(const timespec& deadline)
{
    while (::sem_timedwait(&capture_done, &deadline) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void add_symbol_frame(std::uintptr_t address, std::vector<StackFrame>& out)
{
    StackFrame frame;
    frame.address = address;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(address), &info) != 0) {
        frame.function = demangle(info.dli_sname);
        if (frame.function.empty() && info.dli_fname != nullptr) {
            frame.file = info.dli_fname;
        }
    }
    out.push_back(std::move(frame));
}

// A return address points after the call; one byte back lies inside the calling line.
std::uintptr_t lookup_address(const std::vector<std::uintptr_t>& addresses, std::size_t i, bool first_is_exact)
{
    const std::uintptr_t address = addresses[i];
    return (i == 0 && first_is_exact) || address == 0 ? address : address - 1;
}

#ifdef QV_HAVE_LIBBACKTRACE
// Reading the debug information costs as much memory as the information is large (well over a
// hundred megabytes for this program), and the library keeps it to the end of the process. So a
// short-lived child, a copy of this process made by fork(), reads it, resolves the addresses and
// writes the frames back through a pipe; its memory goes with it.

// The child's answer is bounded (texts are cut at 4 KiB each).
constexpr std::size_t MAX_ANSWER_BYTES = 4 << 20;
// How long the child may take to read the debug information and answer.
constexpr int CHILD_TIMEOUT_MS = 20'000;

void resolve_with_debug_info(backtrace_state* state, const std::vector<std::uintptr_t>& addresses, bool first_is_exact,
                             std::vector<StackFrame>& out)
{
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::uintptr_t address = addresses[i];
        const std::uintptr_t lookup = lookup_address(addresses, i, first_is_exact);
        const std::size_t before = out.size();
        struct Sink {
            std::vector<StackFrame>* out;
            std::uintptr_t address;
        } sink{&out, address};
        backtrace_pcinfo(
            state, lookup,
            [](void* data, uintptr_t, const char* file, int line, const char* function) -> int {
                auto* s = static_cast<Sink*>(data);
                if (file == nullptr && function == nullptr) {
                    return 0;
                }
                StackFrame frame;
                frame.address = s->address;
                frame.file = file ? file : "";
                frame.line = line;
                frame.function = demangle(function);
                s->out->push_back(std::move(frame));
                return 0;
            },
            [](void*, const char*, int) {}, &sink);
        // The debug information names a member function without its class; the symbol table has
        // the full name of the function the address lies in (the last, outermost frame of an
        // inlined chain), also where there is no debug information at all.
        std::string symbol;
        backtrace_syminfo(
            state, lookup,
            [](void* data, uintptr_t, const char* name, uintptr_t, uintptr_t) {
                if (name != nullptr) {
                    *static_cast<std::string*>(data) = demangle(name);
                }
            },
            [](void*, const char*, int) {}, &symbol);
        if (!symbol.empty()) {
            if (out.size() == before) {
                StackFrame frame;
                frame.address = address;
                out.push_back(std::move(frame));
            }
            out.back().function = symbol;
        }
        if (out.size() == before) {
            add_symbol_frame(lookup, out);
            out.back().address = address;
        }
    }
}

// Stacks on the wire: each its frame count, then per frame the address, the line, the file and the
// function (each text as its length and bytes).
void put_stacks(const std::vector<std::vector<StackFrame>>& stacks, std::string& wire)
{
    auto put = [&wire](const void* data, std::size_t size) { wire.append(static_cast<const char*>(data), size); };
    for (const auto& frames : stacks) {
        const std::uint32_t count = static_cast<std::uint32_t>(frames.size());
        put(&count, sizeof count);
        for (const StackFrame& frame : frames) {
            const std::uint64_t address = frame.address;
            const std::int32_t line = frame.line;
            put(&address, sizeof address);
            put(&line, sizeof line);
            for (const std::string* text : {&frame.file, &frame.function}) {
                const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text->size(), 4096));
                put(&size, sizeof size);
                put(text->data(), size);
            }
        }
    }
}

bool take_stacks(const std::string& wire, std::size_t expected, std::vector<std::vector<StackFrame>>& out)
{
    std::size_t at = 0;
    auto take = [&](void* data, std::size_t size) {
        if (wire.size() - at < size) {
            return false;
        }
        std::memcpy(data, wire.data() + at, size);
        at += size;
        return true;
    };
    while (at < wire.size()) {
        std::uint32_t count = 0;
        if (!take(&count, sizeof count) || out.size() == expected) {
            return false;
        }
        std::vector<StackFrame>& frames = out.emplace_back();
        for (std::uint32_t i = 0; i < count; ++i) {
            StackFrame frame;
            std::uint64_t address = 0;
            std::int32_t line = 0;
            if (!take(&address, sizeof address) || !take(&line, sizeof line)) {
                return false;
            }
            frame.address = static_cast<std::uintptr_t>(address);
            frame.line = line;
            for (std::string* text : {&frame.file, &frame.function}) {
                std::uint32_t size = 0;
                if (!take(&size, sizeof size) || wire.size() - at < size) {
                    return false;
                }
                text->assign(wire.data() + at, size);
                at += size;
            }
            frames.push_back(std::move(frame));
        }
    }
    return out.size() == expected;
}

void write_all(int fd, const std::string& wire)
{
    std::size_t at = 0;
    while (at < wire.size()) {
        const ssize_t written = ::write(fd, wire.data() + at, wire.size() - at);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        at += static_cast<std::size_t>(written);
    }
}

// Reads the child's whole answer until it closes the pipe; false on a timeout or an answer too large.
bool read_answer(int fd, std::string& wire)
{
    timespec started{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    char chunk[65536];
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent_ms = (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1'000'000;
        if (spent_ms >= CHILD_TIMEOUT_MS) {
            return false;
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(CHILD_TIMEOUT_MS - spent_ms));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (wire.size() + static_cast<std::size_t>(got) > MAX_ANSWER_BYTES) {
            return false;
        }
        wire.append(chunk, static_cast<std::size_t>(got));
    }
}

bool resolve_in_child(const std::vector<std::vector<std::uintptr_t>>& stacks, bool first_is_exact,
                      std::vector<std::vector<StackFrame>>& out)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (child == 0) {
        ::close(ends[0]);
        backtrace_state* state = backtrace_create_state(
            nullptr, 0, [](void*, const char*, int) {}, nullptr);
        if (state == nullptr) {
            ::_exit(1);
        }
        std::vector<std::vector<StackFrame>> resolved;
        for (const auto& addresses : stacks) {
            resolve_with_debug_info(state, addresses, first_is_exact, resolved.emplace_back());
        }
        std::string wire;
        put_stacks(resolved, wire);
        write_all(ends[1], wire);
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string wire;
    const bool answered = read_answer(ends[0], wire);
    ::close(ends[0]);
    if (!answered) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return answered && WIFEXITED(status) && WEXITSTATUS(status) == 0 && take_stacks(wire, stacks.size(), out);
}
#endif

}  // namespace

ThreadId current_thread_id()
{
    return static_cast<ThreadId>(::syscall(SYS_gettid));
}

std::string current_thread_name()
{
    char name[64] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof(name)) != 0) {
        return {};
    }
    return name;
}

void set_current_thread_name(const std::string& name)
{
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

std::vector<std::uintptr_t> capture_stack(ThreadId thread, std::size_t max_frames, int timeout_ms)
{
    if (thread == current_thread_id()) {
        return current_stack(max_frames, 1);
    }
    if (!install_capture_handler()) {
        return {};
    }
    std::lock_guard lock(capture_guard);
    while (::sem_trywait(&capture_done) == 0) {
        // an answer that came after an earlier caller gave up
    }
    request_state.store(1);
    if (::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(thread), CAPTURE_SIGNAL) != 0) {
        request_state.store(0);
        return {};
    }
    const timespec deadline = deadline_after(timeout_ms);
    if (!wait_done(deadline)) {
        int asked = 1;
        if (request_state.compare_exchange_strong(asked, 0)) {
            return {};  // never answered; a late signal now finds nothing asked
        }
        // The handler is writing right now: its answer follows within microseconds.
        const timespec grace = deadline_after(timeout_ms);
        if (!wait_done(grace)) {
            return {};
        }
    }
    const int count = capture_count.load();
    std::vector<std::uintptr_t> out;
    for (int i = HANDLER_FRAMES; i < count && out.size() < max_frames; ++i) {
        out.push_back(reinterpret_cast<std::uintptr_t>(capture_buffer[i]));
    }
    return out;
}

std::vector<std::uintptr_t> current_stack(std::size_t max_frames, std::size_t skip)
{
    std::vector<void*> raw(max_frames + skip + 1);
    const int count = ::backtrace(raw.data(), static_cast<int>(raw.size()));
    std::vector<std::uintptr_t> out;
    for (int i = static_cast<int>(skip) + 1; i < count && out.size() < max_frames; ++i) {
        out.push_back(reinterpret_cast<std::uintptr_t>(raw[static_cast<std::size_t>(i)]));
    }
    return out;
}

std::vector<std::vector<StackFrame>> resolve_stacks(const std::vector<std::vector<std::uintptr_t>>& stacks,
                                                    bool first_is_exact)
{
    // What an address resolved to, kept: a stuck program is mostly stuck in the same few places,
    // and a hit spares the child its reading of the debug information.
    static std::mutex cache_guard;
    static std::map<std::uintptr_t, std::vector<StackFrame>> resolved;
    constexpr std::size_t MAX_CACHED = 4096;

    std::lock_guard lock(cache_guard);
    std::vector<std::uintptr_t> missing;
    for (const auto& addresses : stacks) {
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const std::uintptr_t lookup = lookup_address(addresses, i, first_is_exact);
            if (resolved.count(lookup) == 0 && std::find(missing.begin(), missing.end(), lookup) == missing.end()) {
                missing.push_back(lookup);
            }
        }
    }
    std::map<std::uintptr_t, std::vector<StackFrame>> fresh;
    if (!missing.empty()) {
        std::vector<std::vector<std::uintptr_t>> one_each;
        for (const std::uintptr_t lookup : missing) {
            one_each.push_back({lookup});
        }
        std::vector<std::vector<StackFrame>> frames;
        bool known = false;
#ifdef QV_HAVE_LIBBACKTRACE
        known = resolve_in_child(one_each, true, frames);
#endif
        if (resolved.size() + missing.size() > MAX_CACHED) {
            resolved.clear();
        }
        for (std::size_t k = 0; k < missing.size(); ++k) {
            if (known) {
                resolved[missing[k]] = std::move(frames[k]);
            } else {
                add_symbol_frame(missing[k], fresh[missing[k]]);  // not kept: the child may answer next time
            }
        }
    }
    std::vector<std::vector<StackFrame>> out;
    out.reserve(stacks.size());
    for (const auto& addresses : stacks) {
        std::vector<StackFrame>& frames = out.emplace_back();
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const std::uintptr_t lookup = lookup_address(addresses, i, first_is_exact);
            const auto kept = resolved.find(lookup);
            for (StackFrame frame : kept != resolved.end() ? kept->second : fresh[lookup]) {
                frame.address = addresses[i];
                frames.push_back(std::move(frame));
            }
        }
    }
    return out;
}

std::vector<StackFrame> resolve_stack(const std::vector<std::uintptr_t>& addresses, bool first_is_exact)
{
    return resolve_stacks({addresses}, first_is_exact).front();
}

}  // namespace qv::platform
