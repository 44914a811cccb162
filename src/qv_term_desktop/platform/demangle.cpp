/*
 * Turns a mangled C++ symbol into readable text, giving back the input when it does not demangle
 * and an empty string for null.
 */
#include "qv_term_desktop/platform/thread_stack.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace qv::platform {

std::string demangle(const char* name)
{
    if (name == nullptr) {
        return {};
    }
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

}  // namespace qv::platform
