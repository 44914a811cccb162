/*
 * Turns the end of a timer, network reply, web socket step or dialog into a result that a
 * coroutine can await. Each wait passes detail::wait a setup callback, which links Qt signals to
 * the slot that settles the wait. Object waits first settle a null pointer, and reply and socket
 * waits also settle a state already reached, because a signal emitted earlier does not come again.
 * The objects stay the caller's; QPointer lets the callbacks notice that one has been deleted.
 */
#include "qv_term_desktop/async/waits.h"

#include <QDialog>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

#include <memory>

namespace qv::async {

namespace detail {

// Returns before the job has run. The calling thread needs a running event loop, or the job stays
// pending.
void post(std::function<void()> job)
{
    // A zero single shot without a context runs on this thread's event loop.
    QTimer::singleShot(0, [job = std::move(job)] { job(); });
}

}  // namespace detail

Task<> sleep(std::chrono::milliseconds duration, CancelToken token)
{
    auto waiter = detail::wait<void>(std::move(token), [duration](const std::shared_ptr<detail::Slot<void>>& slot) {
        detail::after(slot, duration, [](detail::Slot<void>& self) { self.resolve(); });
    });
    co_await waiter;
}

Task<> wait_reply(QNetworkReply* reply, CancelToken token)
{
    QPointer<QNetworkReply> guard(reply);
    auto waiter = detail::wait<void>(std::move(token), [guard](const std::shared_ptr<detail::Slot<void>>& slot) {
        if (!guard) {
            slot->cancel();
            return;
        }
        if (guard->isFinished()) {
            slot->resolve();
            return;
        }
        detail::link<>(slot, guard.data(), &QNetworkReply::finished, [](detail::Slot<void>& self) { self.resolve(); });
        detail::cancel_when_destroyed(slot, guard.data());
        // abort() makes a running reply emit finished() itself; the check leaves a reply that has
        // already ended alone.
        slot->on_abort([guard] {
            if (guard && guard->isRunning()) {
                guard->abort();
            }
        });
    });
    co_await waiter;
}

namespace {

// Shared by both socket waits, whose slots differ in result type. abort() closes the socket at
// once and discards unsent data, unlike close().
template <typename T>
void abort_socket_on_cancel(const std::shared_ptr<detail::Slot<T>>& slot, QPointer<QWebSocket> socket)
{
    slot->on_abort([socket] {
        if (socket) {
            socket->abort();
        }
    });
}

}  // namespace

Task<bool> wait_connected(QWebSocket* socket, CancelToken token)
{
    QPointer<QWebSocket> guard(socket);
    auto waiter = detail::wait<bool>(std::move(token), [guard](const std::shared_ptr<detail::Slot<bool>>& slot) {
        if (!guard) {
            slot->cancel();
            return;
        }
        // ClosingState counts as failure, since such a socket is on its way down. Host lookup and
        // connecting reach the default, where the outcome is open and the signals linked below
        // decide.
        switch (guard->state()) {
        case QAbstractSocket::ConnectedState:
            slot->resolve(true);
            return;
        case QAbstractSocket::UnconnectedState:
        case QAbstractSocket::ClosingState:
            slot->resolve(false);
            return;
        default:
            break;
        }
        detail::link<>(slot, guard.data(), &QWebSocket::connected,
                       [](detail::Slot<bool>& self) { self.resolve(true); });
        detail::link<>(slot, guard.data(), &QWebSocket::disconnected,
                       [](detail::Slot<bool>& self) { self.resolve(false); });
        detail::link<>(slot, guard.data(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                       [](detail::Slot<bool>& self) { self.resolve(false); });
        detail::cancel_when_destroyed(slot, guard.data());
        abort_socket_on_cancel(slot, guard);
    });
    co_return co_await waiter;
}

Task<std::optional<QString>> wait_text_message(QWebSocket* socket, CancelToken token)
{
    using Message = std::optional<QString>;
    QPointer<QWebSocket> guard(socket);
    auto waiter = detail::wait<Message>(std::move(token), [guard](const std::shared_ptr<detail::Slot<Message>>& slot) {
        if (!guard) {
            slot->cancel();
            return;
        }
        // A socket that is still connecting also gives nullopt, so await wait_connected() first.
        // An empty message differs: it arrives as an optional holding an empty string.
        if (guard->state() != QAbstractSocket::ConnectedState) {
            slot->resolve(std::nullopt);
            return;
        }
        detail::link<const QString&>(slot, guard.data(), &QWebSocket::textMessageReceived,
                                     [](detail::Slot<Message>& self, const QString& text) { self.resolve(text); });
        detail::link<>(slot, guard.data(), &QWebSocket::disconnected,
                       [](detail::Slot<Message>& self) { self.resolve(std::nullopt); });
        detail::cancel_when_destroyed(slot, guard.data());
        abort_socket_on_cancel(slot, guard);
    });
    co_return co_await waiter;
}

Task<int> await_dialog(QDialog* dialog, CancelToken token)
{
    QPointer<QDialog> guard(dialog);
    auto waiter = detail::wait<int>(std::move(token), [guard](const std::shared_ptr<detail::Slot<int>>& slot) {
        if (!guard) {
            slot->resolve(QDialog::Rejected);
            return;
        }
        // Only a finished() emitted after this link counts, so the wait must start before the
        // dialog closes.
        detail::link<int>(slot, guard.data(), &QDialog::finished,
                          [](detail::Slot<int>& self, int code) { self.resolve(code); });
        // Unlike in the other object waits, deletion gives an ordinary result here, so the caller
        // sees a rejection and no exception.
        detail::link<>(slot, guard.data(), &QObject::destroyed,
                       [](detail::Slot<int>& self) { self.resolve(QDialog::Rejected); });
        slot->on_abort([guard] {
            if (guard) {
                guard->reject();
            }
        });
    });
    co_return co_await waiter;
}

}  // namespace qv::async
