#include "qv_term_desktop/platform/fault_handler.h"
#include "qv_term_desktop/platform/number_digits.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qv::platform {
namespace {

struct FaultKind {
    int signal;
    const char* name;
    const char* text;
};

// What the record calls each fault. Written from the handler, so plain constant strings.
constexpr FaultKind FAULTS[] = {
    {SIGSEGV, "SIGSEGV", "нарушение доступа к памяти"},   {SIGBUS, "SIGBUS", "ошибка шины"},
    {SIGILL, "SIGILL", "недопустимая инструкция"},        {SIGFPE, "SIGFPE", "арифметическая ошибка"},
    {SIGABRT, "SIGABRT", "аварийное завершение (abort)"},
};

constexpr int MAX_FRAMES = 128;
// Big enough for backtrace_symbols_fd and the handler itself after a stack overflow.
constexpr std::size_t ALT_STACK_BYTES = 64 * 1024;

std::atomic<int> fault_fd{-1};
std::atomic_flag in_handler = ATOMIC_FLAG_INIT;
void* frames[MAX_FRAMES];

void put(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void put(int fd, const char* text)
{
    put(fd, text, std::strlen(text));
}

void put_number(int fd, std::uint64_t value, unsigned base)
{
    detail::DigitBuffer room;
    const std::string_view digits = detail::number_digits(value, base, room);
    put(fd, digits.data(), digits.size());
}

void on_fault(int signal, siginfo_t* info, void*)
{
    const int fd = fault_fd.load();
    // A second fault while the first is being written (in this thread or another) only waits
    // for the first record to end: the default action then ends the process.
    if (fd >= 0 && !in_handler.test_and_set()) {
        const char* name = "?";
        const char* text = "сбой";
        for (const FaultKind& kind : FAULTS) {
            if (kind.signal == signal) {
                name = kind.name;
                text = kind.text;
            }
        }
        put(fd, "Фатальная ошибка: ");
        put(fd, text);
        put(fd, " (");
        put(fd, name);
        if (signal == SIGSEGV || signal == SIGBUS) {
            put(fd, ", адрес 0x");
            put_number(fd, reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
        }
        put(fd, ")\n\nПоток 0x");
        put_number(fd, static_cast<std::uint64_t>(::syscall(SYS_gettid)), 16);
        put(fd, " (последний вызов первым):\n");
        const int count = ::backtrace(frames, MAX_FRAMES);
        ::backtrace_symbols_fd(frames, count, fd);
        put(fd, "\n");
        ::fsync(fd);
    }
    // SA_RESETHAND has put back the default action; SA_NODEFER lets it act at once.
    ::raise(signal);
}

bool install_handlers()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        // backtrace() loads libgcc on its first call, which is not safe inside a handler.
        void* warm[2];
        ::backtrace(warm, 2);
        static void* alt_stack = std::malloc(ALT_STACK_BYTES);
        if (alt_stack == nullptr) {
            return;
        }
        stack_t stack{};
        stack.ss_sp = alt_stack;
        stack.ss_size = ALT_STACK_BYTES;
        if (::sigaltstack(&stack, nullptr) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (const FaultKind& kind : FAULTS) {
            if (::sigaction(kind.signal, &action, nullptr) != 0) {
                return;
            }
        }
        installed = true;
    });
    return installed;
}

}  // namespace

bool install_fault_handler(const std::string& path, const std::string& header)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string line = header + '\n';
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || !install_handlers()) {
        ::close(fd);
        return false;
    }
    const int previous = fault_fd.exchange(fd);
    if (previous >= 0) {
        ::close(previous);
    }
    return true;
}

}  // namespace qv::platform
