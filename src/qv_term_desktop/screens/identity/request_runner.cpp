/*
 * Runs a request under a temporary owner object; `running` is set before the first `after` and
 * cleared before the second.
 */
#include "qv_term_desktop/screens/identity/request_runner.h"

namespace qv::screens::identity {

void run_request(QObject* dialog, QPointer<QObject>& running, std::function<async::Task<>()> work,
                 std::function<void()> after)
{
    auto* owner = new QObject(dialog);
    running = owner;
    after();
    // `running` is captured by reference and must live until the task ends.
    async::spawn(owner, [owner, &running, work = std::move(work), after = std::move(after)]() -> async::Task<> {
        auto task = work();
        co_await std::move(task);
        owner->deleteLater();
        running = nullptr;
        after();
    });
}

}  // namespace qv::screens::identity
