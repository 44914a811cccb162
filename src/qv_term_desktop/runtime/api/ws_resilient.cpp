#include "qv_term_desktop/runtime/api/ws_resilient.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/ws.h"

#include <set>
#include <string>

namespace qv::api {

namespace {

const qv::log::Module logger("qv_term_desktop.api.ws");

// The reasons of unexpected failures already logged. A service that keeps sending the same bad
// frame would otherwise write the same line every retry delay.
class FailureLog {
public:
    void unexpected(const std::exception& failure)
    {
        std::string reason = failure.what();
        if (reported_.insert(reason).second) {
            logger()->warn("Непредвиденный сбой потока, переподключение: {}", reason);
        } else {
            logger()->debug("Снова тот же сбой потока: {}", reason);
        }
    }
    // A connection that ended in another way: the next bad frame is news again.
    void other_end() { reported_.clear(); }

private:
    std::set<std::string> reported_;
};

}  // namespace

async::Task<> resilient_stream(StreamFactory factory, ResilientOptions options, async::CancelToken token)
{
    RetryWait wait = options.wait ? options.wait : RetryWait(&async::sleep);
    FailureLog failures;
    for (;;) {
        token.throw_if_cancelled();
        try {
            auto stream = factory(token);
            co_await stream;
            failures.other_end();
        } catch (const async::Cancelled&) {
            throw;
        } catch (const WsFailure& failure) {
            if (failure.token_refused()) {
                logger()->info("Сервис отказал потоку в доступе (HTTP {}): сессия завершена",
                               failure.handshake_status());
                std::throw_with_nested(SessionRevoked());
            }
            failures.other_end();
        } catch (const std::exception& failure) {
            failures.unexpected(failure);
        }
        // A stream that failed because the reader was cancelled meanwhile ends here too.
        token.throw_if_cancelled();
        async::throw_if_cancelled();
        if (options.on_gap) {
            options.on_gap();
        }
        auto pause = wait(options.retry_delay, token);
        co_await pause;
    }
}

}  // namespace qv::api
