#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace qv::log {

// The logger of one module, named by its dotted module name ("qv_term_desktop.api.client").
// Created on first use with the sinks the process has at that moment; installing the log files
// later moves every logger made so far onto them, so modules may log from their first line.
std::shared_ptr<spdlog::logger> get(std::string_view name);

// The logger of one module as a value at namespace scope: `const log::Module logger("name");`
// and then `logger()->warn(...)`. It is looked up on the first call and kept, so a hot path pays
// no look-up and no file needs a function of its own for it.
class Module {
public:
    explicit Module(std::string_view name) : name_(name) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::shared_ptr<spdlog::logger>& operator()() const
    {
        std::call_once(once_, [this] { made_ = get(name_); });
        return made_;
    }

private:
    std::string_view name_;
    mutable std::once_flag once_;
    mutable std::shared_ptr<spdlog::logger> made_;
};

// The logger that escaped exceptions and faults are written to.
inline constexpr std::string_view CRASH = "qv_term_desktop.crash";

}  // namespace qv::log
