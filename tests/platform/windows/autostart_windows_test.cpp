/*
 * Checks the command line built for autostart and its entry under the current user's Run key. The
 * command line is judged by handing it to the system's own parser and comparing the arguments, and
 * the entry by reading the registry directly instead of through the code under test. The registry
 * is the real one of the user, so the test uses a value name of its own and removes it before and
 * after.
 */
#include "qv_term_desktop/platform/autostart.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr const char* NAME = "qv-term-autostart-test";
// Has to stay the same text as NAME, or run_value would look at another value than the one
// written.
constexpr const wchar_t* WIDE_NAME = L"qv-term-autostart-test";
constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> run_value(DWORD* type = nullptr)
{
    wchar_t buffer[2048];
    // Counted in bytes, not characters: 4096 for the 2048 wide characters.
    DWORD size = sizeof buffer;
    DWORD kind = 0;
    // Any type is accepted and nothing is expanded, so the text and its type come back as stored.
    // A missing value gives an empty optional.
    if (::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, WIDE_NAME, RRF_RT_ANY | RRF_NOEXPAND, &kind, buffer, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type) {
        *type = kind;
    }
    return std::wstring(buffer);
}

std::wstring wide(const std::string& text)
{
    // The first call only counts and the second converts. The length is passed, so no terminating
    // zero is counted, and empty text stays empty.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// What the system's own parser makes of a command line.
std::vector<std::wstring> parsed(const std::string& line)
{
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(wide(line).c_str(), &count);
    // The strings lie in the one block that LocalFree releases, so they are copied out first.
    std::vector<std::wstring> out(argv, argv + count);
    ::LocalFree(argv);
    return out;
}

TEST(WindowsAutostart, CommandLineReadsBackAsTheSameArguments)
{
    using qv::platform::autostart_command_line;
    EXPECT_EQ(autostart_command_line("C:\\Program Files\\Quenvale\\qv-term.exe", {}),
              "\"C:\\Program Files\\Quenvale\\qv-term.exe\"");
    // Quotes, backslashes before a quote or at the end, and an empty argument are the cases where
    // careless quoting would merge, split or drop arguments.
    const std::vector<std::string> args = {"-m",         "qv_term_desktop", "with space", "say \"hi\"",
                                           "trailing\\", "a\\\\\"b",        "",           "Ünïcode"};
    const auto argv = parsed(autostart_command_line("C:\\dev\\python.exe", args));
    // Must hold before the loop indexes argv; the extra entry is the program itself.
    ASSERT_EQ(argv.size(), args.size() + 1);
    EXPECT_EQ(argv[0], L"C:\\dev\\python.exe");
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(argv[i + 1], wide(args[i])) << args[i];
    }
}

TEST(WindowsAutostart, WritesReplacesAndRemovesTheRunValue)
{
    // Clears what an interrupted run may have left, and needs no value to be there.
    qv::platform::remove_autostart(NAME);
    ASSERT_FALSE(run_value());
    qv::platform::write_autostart(NAME, "\"C:\\first.exe\"");
    DWORD type = 0;
    EXPECT_EQ(run_value(&type), L"\"C:\\first.exe\"");
    EXPECT_EQ(type, DWORD(REG_SZ));
    qv::platform::write_autostart(NAME, "\"C:\\Ünïcode\\second.exe\" --flag");
    EXPECT_EQ(run_value(), L"\"C:\\Ünïcode\\second.exe\" --flag");
    qv::platform::remove_autostart(NAME);
    EXPECT_FALSE(run_value());
    EXPECT_NO_THROW(qv::platform::remove_autostart(NAME));  // twice in a row is fine
    EXPECT_EQ(qv::platform::autostart_location(NAME),
              "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\qv-term-autostart-test");
}

}  // namespace
