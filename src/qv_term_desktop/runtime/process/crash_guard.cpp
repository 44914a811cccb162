#include "qv_term_desktop/runtime/process/crash_guard.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/platform/thread_stack.h"

#include <spdlog/logger.h>

#include <cxxabi.h>

#include <typeinfo>

namespace qv::process {
namespace {

constexpr std::size_t STACK_DEPTH = 32;

std::string demangled(const std::type_info* type)
{
    return type == nullptr ? std::string("?") : platform::demangle(type->name());
}

// The kind of an exception and, for a std::exception, its text (empty when it carries none).
std::pair<std::string, std::string> kind_and_text(std::exception_ptr error)
{
    if (!error) {
        return {"?", {}};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {demangled(&typeid(e)), e.what()};
    } catch (...) {
        return {demangled(abi::__cxa_current_exception_type()), {}};
    }
}

// C++ keeps no stack with an exception: the stack of the place that caught it is the closest
// record of where it came from.
std::string caught_at()
{
    std::string text = "Стек в месте перехвата (последний вызов первым):";
    for (const auto& frame : platform::resolve_stack(platform::current_stack(STACK_DEPTH, 2))) {
        text += "\n  ";
        text += frame.function.empty() ? "??" : frame.function;
        if (!frame.file.empty()) {
            text += " (" + frame.file + (frame.line > 0 ? ":" + std::to_string(frame.line) : "") + ")";
        }
    }
    return text;
}

}  // namespace

std::string describe(std::exception_ptr error)
{
    const auto [kind, text] = kind_and_text(error);
    return text.empty() ? kind : kind + ": " + text;
}

void report_unhandled(std::exception_ptr error) noexcept
{
    try {
        qv::log::get(qv::log::CRASH)->critical("Необработанное исключение\n{}\n{}", describe(error), caught_at());
    } catch (...) {
        // Nowhere left to report to; the caller goes on.
    }
}

void report_thread_failure(std::exception_ptr error) noexcept
{
    try {
        std::string thread = platform::current_thread_name();
        if (thread.empty()) {
            thread = "?";
        }
        const auto [kind, text] = kind_and_text(error);
        auto logger = qv::log::get(qv::log::CRASH);
        if (text.empty()) {
            logger->critical("Необработанное исключение в потоке «{}»: {}", thread, kind);
        } else {
            logger->critical("Необработанное исключение в потоке «{}»\n{}: {}\n{}", thread, kind, text, caught_at());
        }
    } catch (...) {}
}

}  // namespace qv::process
