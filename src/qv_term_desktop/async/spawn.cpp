#include "qv_term_desktop/async/spawn.h"

#include "qv_term_desktop/log/logger.h"

#include <QMetaObject>

#include <spdlog/logger.h>

namespace qv::async::detail {

void report_escaped(const std::string& origin, std::exception_ptr error) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const Cancelled&) {
            qv::log::get("qv_term_desktop.async")->debug("task of {} was cancelled", origin);
        } catch (const std::exception& escaped) {
            qv::log::get(qv::log::CRASH)->critical("exception escaped a task of {}: {}", origin, escaped.what());
        } catch (...) {
            qv::log::get(qv::log::CRASH)->critical("unknown exception escaped a task of {}", origin);
        }
    } catch (...) {
        // Logging itself failed: there is nowhere left to report to, and the loop must go on.
    }
}

std::string origin_of(const QObject* owner)
{
    return owner ? owner->metaObject()->className() : "no owner";
}

}  // namespace qv::async::detail
