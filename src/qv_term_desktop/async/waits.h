#pragma once

// Waits for a task. Each one ends at once with Cancelled when its token or the ambient token of
// the running task (see TaskScope) is cancelled, resumes the task from the event loop, and turns
// the disappearance of the awaited object into Cancelled.

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/async/wait_core.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <concepts>
#include <optional>
#include <tuple>
#include <type_traits>

class QDialog;
class QNetworkReply;
class QWebSocket;

namespace qv::async {

// Ends after `duration`.
Task<> sleep(std::chrono::milliseconds duration, CancelToken token = {});

// Ends when `reply` has finished (at once if it has); the reply's error() tells how it went.
// On cancellation the reply is aborted. A reply deleted before it finished, or a null reply,
// gives Cancelled.
Task<> wait_reply(QNetworkReply* reply, CancelToken token = {});

// Ends when the socket, opened by the caller, is connected (true) or has failed or closed
// (false; error() and errorString() tell why). On cancellation the socket is aborted.
Task<bool> wait_connected(QWebSocket* socket, CancelToken token = {});

// The next text message, or nullopt when the socket is not connected or disconnects first. On
// cancellation the socket is aborted. It waits for one message: messages that arrive while no
// wait is pending are not kept, so a reader of a stream connects textMessageReceived itself.
Task<std::optional<QString>> wait_text_message(QWebSocket* socket, CancelToken token = {});

// The result code of a dialog the caller opens (open() or show(), not exec()): its finished()
// code, or QDialog::Rejected when the dialog is destroyed first or is null. On cancellation the
// dialog is rejected and the wait throws Cancelled.
Task<int> await_dialog(QDialog* dialog, CancelToken token = {});

namespace detail {

template <typename... Args>
struct SignalValue {
    using type = std::tuple<std::decay_t<Args>...>;
};
template <>
struct SignalValue<> {
    using type = void;
};
template <typename Arg>
struct SignalValue<Arg> {
    using type = std::decay_t<Arg>;
};

}  // namespace detail

// The next emission of `signal` by `sender`: nothing for a signal without arguments, the value
// for one argument, a tuple for more. A sender destroyed first (or null) gives Cancelled.
template <typename Sender, typename Owner, typename... Args>
requires std::derived_from<Sender, Owner>
auto wait_signal(Sender* sender, void (Owner::*signal)(Args...), CancelToken token = {})
    -> Task<typename detail::SignalValue<Args...>::type>
{
    using Value = typename detail::SignalValue<Args...>::type;
    auto setup = [sender, signal](const std::shared_ptr<detail::Slot<Value>>& slot) {
        if (!sender) {
            slot->cancel();
            return;
        }
        detail::link<Args...>(slot, sender, signal, [](detail::Slot<Value>& self, Args... args) {
            if constexpr (sizeof...(Args) == 0) {
                self.resolve();
            } else {
                self.resolve(Value(args...));
            }
        });
        detail::cancel_when_destroyed(slot, sender);
    };
    if constexpr (std::is_void_v<Value>) {
        auto waiter = detail::wait<void>(std::move(token), std::move(setup));
        co_await waiter;
    } else {
        auto waiter = detail::wait<Value>(std::move(token), std::move(setup));
        co_return co_await waiter;
    }
}

}  // namespace qv::async
