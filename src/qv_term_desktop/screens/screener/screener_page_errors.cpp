/*
 * Turns a caught exception into a log entry and a text for the user. load_failure() and
 * save_failure() wrap the result of failure_detail() in their own translated message. Cancellation
 * leaves failure_detail() as an exception, so it passes through both wrappers before a message
 * exists.
 */
#include "qv_term_desktop/screens/screener/screener_page_errors.h"

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <spdlog/spdlog.h>

namespace qv::screens::screener {

namespace {

const log::Module& page_log()
{
    static const log::Module logger("qv_term_desktop.screener");
    return logger;
}

}  // namespace

QString failure_detail(std::exception_ptr error, const char* what)
{
    try {
        // `error` must not be null, as std::rethrow_exception requires a real exception.
        std::rethrow_exception(error);
    } catch (const async::Cancelled&) {
        throw;
    } catch (const api::ApiError& e) {
        // A refusal by the service is logged as a warning, other failures as errors.
        page_log()()->warn("screener {} failed: {}", what, e.detail().toStdString());
        return e.detail();
    } catch (const std::exception& e) {
        page_log()()->error("screener {} failed: {}", what, e.what());
        return QString::fromUtf8(e.what());
    } catch (...) {
        page_log()()->error("screener {} failed", what);
        // An exception outside std::exception offers no text to show.
        return QStringLiteral("?");
    }
}

QString load_failure(std::exception_ptr error, const char* what)
{
    return t(u"screener.err.load", {{QStringLiteral("exc"), failure_detail(error, what)}});
}

QString save_failure(std::exception_ptr error, const char* what)
{
    return t(u"screener.status.save_failed", {{QStringLiteral("exc"), failure_detail(error, what)}});
}

}  // namespace qv::screens::screener
