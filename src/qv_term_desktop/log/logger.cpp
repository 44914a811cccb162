/*
 * Returns the logger spdlog has registered under a name, or builds one on the default logger's
 * sinks and level; one lock spans look-up and registration because registering a name twice
 * throws.
 */
#include "qv_term_desktop/log/logger.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

namespace qv::log {

std::shared_ptr<spdlog::logger> get(std::string_view name)
{
    static std::mutex guard;
    const std::string key(name);
    std::lock_guard lock(guard);
    if (auto existing = spdlog::get(key)) {
        return existing;
    }
    auto fallback = spdlog::default_logger();
    auto made = std::make_shared<spdlog::logger>(key, fallback->sinks().begin(), fallback->sinks().end());
    made->set_level(fallback->level());
    spdlog::register_logger(made);
    return made;
}

}  // namespace qv::log
