#include "qv_term_desktop/platform/fault_handler.h"
#include "qv_term_desktop/platform/number_digits.h"
#include "qv_term_desktop/platform/windows/stack_walk.h"
#include "qv_term_desktop/platform/windows/win_text.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>

// The unhandled-exception filter writes the record and then lets the exception go on to the
// system's own handling (error reporting, a dump), so the process ends as it would have. An
// abort (std::terminate included) raises no exception: a SIGABRT handler writes its record
// before the run-time ends the process.
namespace qv::platform {
namespace {

struct FaultKind {
    DWORD code;
    const char* name;
    const char* text;
};

// What the record calls each fault. Written from the filter, so plain constant strings.
constexpr FaultKind FAULTS[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION", "нарушение доступа к памяти"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR", "ошибка чтения страницы памяти"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION", "недопустимая инструкция"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION", "недопустимая инструкция"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO", "арифметическая ошибка"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW", "арифметическая ошибка"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO", "арифметическая ошибка"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION", "арифметическая ошибка"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW", "арифметическая ошибка"},
    {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW", "арифметическая ошибка"},
    {EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT", "арифметическая ошибка"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND", "арифметическая ошибка"},
    {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK", "арифметическая ошибка"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW", "переполнение стека"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", "выход за границы массива"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT", "невыровненный доступ к памяти"},
};

constexpr std::size_t MAX_FRAMES = 128;
constexpr std::size_t PATH_BYTES = 3 * MAX_PATH + 1;

std::atomic<HANDLE> fault_file{INVALID_HANDLE_VALUE};
std::atomic_flag in_handler = ATOMIC_FLAG_INIT;
// The filter's working memory lives here, not on a stack that may have overflowed.
std::uintptr_t frames[MAX_FRAMES];
char module_path[PATH_BYTES];
CONTEXT abort_context;

void put(HANDLE file, const char* text, std::size_t length)
{
    while (length > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) || written == 0) {
            return;
        }
        text += written;
        length -= written;
    }
}

void put(HANDLE file, const char* text)
{
    put(file, text, std::strlen(text));
}

void put_number(HANDLE file, std::uint64_t value, unsigned base)
{
    detail::DigitBuffer room;
    const std::string_view digits = detail::number_digits(value, base, room);
    put(file, digits.data(), digits.size());
}

void put_stack(HANDLE file, const CONTEXT& context)
{
    put(file, "\n\nПоток 0x");
    put_number(file, ::GetCurrentThreadId(), 16);
    put(file, " (последний вызов первым):\n");
    const std::size_t count = win::walk_stack(context, frames, MAX_FRAMES);
    for (std::size_t i = 0; i < count; ++i) {
        put(file, "  0x");
        put_number(file, frames[i], 16);
        std::uintptr_t offset = 0;
        if (win::module_of(frames[i], module_path, sizeof module_path, offset)) {
            put(file, " ");
            put(file, module_path);
            put(file, "+0x");
            put_number(file, offset, 16);
        }
        put(file, "\n");
    }
    put(file, "\n");
    ::FlushFileBuffers(file);
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* info)
{
    const HANDLE file = fault_file.load();
    // A second fault while the first is being written (in this thread or another) is not
    // recorded: the system then ends the process.
    if (file != INVALID_HANDLE_VALUE && info != nullptr && info->ExceptionRecord != nullptr &&
        !in_handler.test_and_set()) {
        const EXCEPTION_RECORD& record = *info->ExceptionRecord;
        const char* name = nullptr;
        const char* text = "сбой";
        for (const FaultKind& kind : FAULTS) {
            if (kind.code == record.ExceptionCode) {
                name = kind.name;
                text = kind.text;
            }
        }
        put(file, "Фатальная ошибка: ");
        put(file, text);
        put(file, " (");
        if (name != nullptr) {
            put(file, name);
        } else {
            put(file, "код 0x");
            put_number(file, record.ExceptionCode, 16);
        }
        if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
            record.NumberParameters >= 2) {
            put(file, record.ExceptionInformation[0] == 0 ? ", чтение" : ", запись");
            put(file, " по адресу 0x");
            put_number(file, record.ExceptionInformation[1], 16);
        }
        put(file, ")");
        if (info->ContextRecord != nullptr) {
            put_stack(file, *info->ContextRecord);
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int)
{
    const HANDLE file = fault_file.load();
    if (file != INVALID_HANDLE_VALUE && !in_handler.test_and_set()) {
        put(file, "Фатальная ошибка: аварийное завершение (abort)");
        ::RtlCaptureContext(&abort_context);
        put_stack(file, abort_context);
    }
    // The run-time ends the process with its abort status once this handler returns.
}

bool install_handlers()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        // Room for the filter after a stack overflow, where the system leaves very little.
        ULONG guarantee = 32 * 1024;
        ::SetThreadStackGuarantee(&guarantee);
        ::SetUnhandledExceptionFilter(on_exception);
        installed = std::signal(SIGABRT, on_abort) != SIG_ERR;
    });
    return installed;
}

}  // namespace

bool install_fault_handler(const std::string& path, const std::string& header)
{
    const HANDLE file = ::CreateFileW(win::widen(path).c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::string line = header + '\n';
    DWORD written = 0;
    if (!::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size() ||
        !install_handlers()) {
        ::CloseHandle(file);
        return false;
    }
    const HANDLE previous = fault_file.exchange(file);
    if (previous != INVALID_HANDLE_VALUE) {
        ::CloseHandle(previous);
    }
    return true;
}

}  // namespace qv::platform
