#include "qv_term_desktop/platform/thread_stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef QV_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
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

#ifdef QV_HAVE_LIBBACKTRACE
backtrace_state* debug_info()
{
    static backtrace_state* state = backtrace_create_state(
        nullptr, 1, [](void*, const char*, int) {}, nullptr);
    return state;
}
#endif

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

}  // namespace

std::string demangle(const char* name)
{
    if (name == nullptr) {
        return {};
    }
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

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

std::vector<StackFrame> resolve_stack(const std::vector<std::uintptr_t>& addresses, bool first_is_exact)
{
    std::vector<StackFrame> out;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::uintptr_t address = addresses[i];
        // A return address points after the call; one byte back lies inside the calling line.
        const std::uintptr_t lookup = (i == 0 && first_is_exact) || address == 0 ? address : address - 1;
        const std::size_t before = out.size();
#ifdef QV_HAVE_LIBBACKTRACE
        if (backtrace_state* state = debug_info()) {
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
            // The debug information names a member function without its class; the symbol
            // table has the full name of the function the address lies in (the last, outermost
            // frame of an inlined chain), also where there is no debug information at all.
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
        }
#endif
        if (out.size() == before) {
            add_symbol_frame(lookup, out);
            out.back().address = address;
        }
    }
    return out;
}

}  // namespace qv::platform
