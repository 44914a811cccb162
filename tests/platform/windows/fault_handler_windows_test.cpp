/*
 * Checks the record that the fault handler leaves on Windows, where a process cannot be forked.
 * run_child starts this program again with a filter that selects DISABLED_Child, which installs
 * the handler, puts end_child on top of it and runs the fault named in the environment. The parent
 * then compares the exit code and the text of the record. The remaining tests need no fault and
 * install the handler in the test process itself.
 */
#include "qv_term_desktop/platform/fault_handler.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each fault happens in a child: this program run again with only the child test selected and
// the fault and the record's path in its environment. The parent reads what was left behind.
constexpr const char* KIND_VARIABLE = "QV_FAULT_CHILD_KIND";
constexpr const char* PATH_VARIABLE = "QV_FAULT_CHILD_PATH";

// Volatile, so the division below is really carried out at run time.
volatile int zero = 0;
// The pointer itself is volatile, so the compiler has to load it and cannot assume that it is
// null.
int* volatile null_pointer = nullptr;

// The child's last filter: the record's filter runs first, then the child ends with the
// exception's code when that filter handed the exception on to the system (as it must), or with
// 99 when it did not. The system's own handling (error reporting, or wine's debugger) is thus
// never reached: the test needs no desktop.
LPTOP_LEVEL_EXCEPTION_FILTER record_filter = nullptr;

// Runs in the faulting child. The return value matters only formally, since the process has been
// ended before it.
LONG WINAPI end_child(EXCEPTION_POINTERS* info)
{
    const LONG answer = record_filter(info);
    ::TerminateProcess(::GetCurrentProcess(),
                       answer == EXCEPTION_CONTINUE_SEARCH ? info->ExceptionRecord->ExceptionCode : 99);
    return EXCEPTION_EXECUTE_HANDLER;
}

[[gnu::noinline]] void write_through_null()
{
    *null_pointer = 1;
}

[[gnu::noinline]] void divide_by_zero()
{
    zero = 10 / zero;
}

std::string temp_path(const char* name)
{
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    // One UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for two
    // units, so the converted folder fits.
    char narrow[3 * MAX_PATH];
    ::WideCharToMultiByte(CP_UTF8, 0, folder, -1, narrow, sizeof narrow, nullptr, nullptr);
    // The system's temporary path ends in a backslash, so the name can follow directly.
    return std::string(narrow) + name;
}

struct Child {
    DWORD exit_code;
    std::string record;
};

Child run_child(const std::string& kind, const char* file)
{
    // An older record at this path is deleted first, because the handler appends and the text of
    // an earlier run would otherwise come first.
    const std::string path = temp_path(file);
    ::DeleteFileA(path.c_str());
    ::SetEnvironmentVariableA(KIND_VARIABLE, kind.c_str());
    ::SetEnvironmentVariableA(PATH_VARIABLE, path.c_str());
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted because it may hold spaces. Without the flag for disabled tests the
    // filter would select a test that is then skipped.
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=WindowsFaultHandler.DISABLED_Child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // This exit code stays when the child cannot be started, and it matches none of the expected
    // ones.
    Child child{~DWORD(0), {}};
    // No environment block is passed, so the child inherits the two variables set above. The
    // command has to be a writable buffer, which data() of the string gives.
    if (::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        // A child that hangs for a minute is ended. The second wait makes sure that it is gone
        // before its exit code and its record are read.
        if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process.hProcess, 0xDEAD);
            ::WaitForSingleObject(process.hProcess, INFINITE);
        }
        ::GetExitCodeProcess(process.hProcess, &child.exit_code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::SetEnvironmentVariableA(KIND_VARIABLE, nullptr);
    // If the child wrote no file, the record stays empty and the text checks fail.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    child.record = text.str();
    ::DeleteFileA(path.c_str());
    return child;
}

// The prefix keeps this body out of an ordinary run, where the variables are not set and the first
// assertion would fail.
TEST(WindowsFaultHandler, DISABLED_Child)
{
    const char* kind = std::getenv(KIND_VARIABLE);
    const char* path = std::getenv(PATH_VARIABLE);
    ASSERT_TRUE(kind != nullptr && path != nullptr);
    ASSERT_TRUE(qv::platform::install_fault_handler(path, "=== header"));
    // Must follow the installation: the call returns the filter it replaces, which is how the
    // record's own filter is obtained. In the other order the handler would replace end_child.
    record_filter = ::SetUnhandledExceptionFilter(end_child);
    ASSERT_NE(record_filter, nullptr);
    const std::string fault = kind;
    if (fault == "null") {
        write_through_null();
    } else if (fault == "divide") {
        divide_by_zero();
    } else if (fault == "abort") {
        std::abort();
    }
    // Reached for an unknown kind or when a fault came back; 0 is none of the exit codes that the
    // parent expects.
    std::exit(0);
}

TEST(WindowsFaultHandler, RecordsTheFaultAndItsStackThenTheProcessEnds)
{
    struct Case {
        const char* kind;
        DWORD exit_code;
        const char* text;
        const char* innermost;  // a function that the stack must pass through
    };
    // The first two children end with the exception's code through end_child. The third ends with
    // 3, the exit code of the C runtime's abort.
    const Case cases[] = {
        {"null", EXCEPTION_ACCESS_VIOLATION,
         "нарушение доступа к памяти (EXCEPTION_ACCESS_VIOLATION, запись по адресу 0x0)",
         "test_platform_windows.exe+0x"},
        {"divide", EXCEPTION_INT_DIVIDE_BY_ZERO, "арифметическая ошибка (EXCEPTION_INT_DIVIDE_BY_ZERO)",
         "test_platform_windows.exe+0x"},
        {"abort", 3, "аварийное завершение (abort)", "test_platform_windows.exe+0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Child child = run_child(c.kind, "qv-fault-test.log");
        EXPECT_EQ(child.exit_code, c.exit_code);
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // beginning of the text.
        EXPECT_EQ(child.record.rfind("=== header\n", 0), 0u) << child.record;
        EXPECT_NE(child.record.find(std::string("Фатальная ошибка: ") + c.text), std::string::npos) << child.record;
        EXPECT_NE(child.record.find("(последний вызов первым):\n  0x"), std::string::npos) << child.record;
        EXPECT_NE(child.record.find(c.innermost), std::string::npos) << child.record;
    }
}

TEST(WindowsFaultHandler, AFileThatCannotBeOpenedInstallsNothing)
{
    EXPECT_FALSE(qv::platform::install_fault_handler(temp_path("no-such-folder\\fault.log"), "=== header"));
}

TEST(WindowsFaultHandler, AppendsAcrossRuns)
{
    const std::string path = temp_path("qv-fault-append.log");
    {
        // The inner block closes the stream, so the text is on disk before the handler opens the
        // file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "earlier\n";
    }
    ASSERT_TRUE(qv::platform::install_fault_handler(path, "=== second"));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // No fault has happened, so the header is written at installation and can be read at once,
    // after the text that was already there.
    EXPECT_EQ(text.str(), "earlier\n=== second\n");
}

}  // namespace
