#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// UTF-8 (the platform interfaces' text) to and from UTF-16 (the Windows API's), and the
// system's wording of an error code, for the back-ends of this folder.
namespace qv::platform::win {

// Invalid UTF-8 becomes U+FFFD rather than failing: these texts are names and paths we made.
std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, std::size_t length);
std::string narrow(const std::wstring& text);

// "<the system's message> (0x<code>)"; the code alone when the system has no message.
std::string system_message(std::uint32_t code);

// Overwrites a buffer that held a secret in a way the compiler keeps.
void wipe(void* data, std::size_t length);

}  // namespace qv::platform::win
