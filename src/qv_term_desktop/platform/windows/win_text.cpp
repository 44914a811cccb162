/*
 * Converts text between UTF-8 and UTF-16 and words system error codes for the Windows back-ends.
 * Both directions measure first, then convert into a string of exactly that size; a failed
 * measurement gives an empty string. system_message passes the system's UTF-16 text through narrow
 * and appends the code in hex.
 */
#include "qv_term_desktop/platform/windows/win_text.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace qv::platform::win {

std::wstring widen(const std::string& text)
{
    // The conversion call treats a zero length as an error, so empty text returns before it.
    if (text.empty()) {
        return {};
    }
    // The API counts in int: a larger size would not survive the cast, and -1 there means "read up
    // to the terminator".
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("text too long for the system");
    }
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text, std::size_t length)
{
    if (length == 0) {
        return {};
    }
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("text too long for the system");
    }
    const int size = static_cast<int>(length);
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string narrow(const std::wstring& text)
{
    return narrow(text.data(), text.size());
}

std::string system_message(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own memory in buffer, hence the cast
    // of its address and the LocalFree below.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) {
        text = narrow(buffer, n);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
            text.pop_back();
        }
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    char hex[16];
    // Code 5 gives "0x00000005"; ten characters and the terminator fit in 16.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return text.empty() ? std::string(hex) : text + " (" + hex + ")";
}

void wipe(void* data, std::size_t length)
{
    if (data != nullptr && length > 0) {
        ::SecureZeroMemory(data, length);
    }
}

}  // namespace qv::platform::win
