#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string_view>

namespace qv::log {

// The logger of one module, named by its dotted module name ("qv_term_desktop.api.client").
// Created on first use with the sinks the process has at that moment; installing the log files
// later moves every logger made so far onto them, so modules may log from their first line.
std::shared_ptr<spdlog::logger> get(std::string_view name);

// The logger that escaped exceptions and faults are written to.
inline constexpr std::string_view CRASH = "qv_term_desktop.crash";

}  // namespace qv::log
