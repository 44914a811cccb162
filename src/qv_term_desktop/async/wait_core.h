#pragma once

// The one suspension point that every wait of this layer is built on. Not for direct use.

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/task_scope.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv::async::detail {

// Runs `job` from this thread's event loop, after the current event has been handled.
void post(std::function<void()> job);

// The outcome of one wait, settled once by whichever comes first: the awaited event, a failure
// or a cancellation. The coroutine is always resumed from the event loop, never from inside the
// signal that settled the wait, so a handler may delete the sender and a cancellation fired from
// a destructor never runs task code inside that destructor.
template <typename T>
class Slot : public std::enable_shared_from_this<Slot<T>> {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { drop_links(); }

    bool settled() const noexcept { return settled_; }

    void resolve(Value value = Value{})
    {
        if (settled_) {
            return;
        }
        value_.emplace(std::move(value));
        finish();
    }

    void fail(std::exception_ptr error)
    {
        if (settled_) {
            return;
        }
        error_ = std::move(error);
        finish();
    }

    // Settles with Cancelled, then runs the abort hook (which may emit the very signal the wait
    // listened to: it is ignored by then).
    void cancel()
    {
        if (settled_) {
            return;
        }
        auto hook = std::exchange(abort_hook_, {});
        fail(std::make_exception_ptr(Cancelled()));
        if (hook) {
            hook();
        }
    }

    void on_abort(std::function<void()> hook) { abort_hook_ = std::move(hook); }
    void keep(QMetaObject::Connection connection) { connections_.push_back(std::move(connection)); }
    // Keeps an object (a timer, a watcher) alive until the wait is gone.
    void hold(std::shared_ptr<void> thing) { held_.push_back(std::move(thing)); }
    std::weak_ptr<Slot> weak() { return this->weak_from_this(); }

    void watch(const CancelToken& token)
    {
        if (!token.can_be_cancelled()) {
            return;
        }
        if (token.is_cancelled()) {
            cancel();
            return;
        }
        tokens_.push_back(token);
        registrations_.push_back(token.on_cancel([weak = weak()] {
            if (auto self = weak.lock()) {
                self->cancel();
            }
        }));
    }

    // Returns false when already settled (the coroutine goes on at once).
    bool suspend(std::coroutine_handle<> handle, CancelToken ambient)
    {
        if (settled_) {
            return false;
        }
        handle_ = handle;
        ambient_ = std::move(ambient);
        return true;
    }

    T take()
    {
        if (error_) {
            std::rethrow_exception(error_);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*value_);
        }
    }

private:
    void finish()
    {
        settled_ = true;
        abort_hook_ = {};
        drop_links();
        if (handle_) {
            post([self = this->shared_from_this()] { self->resume(); });
        }
    }

    void resume()
    {
        // A result that arrived just before a cancellation is dropped: the task must not go on
        // as if nothing happened once its owner is gone.
        if (!error_) {
            for (const auto& token : tokens_) {
                if (token.is_cancelled()) {
                    value_.reset();
                    error_ = std::make_exception_ptr(Cancelled());
                    break;
                }
            }
        }
        tokens_.clear();
        TaskScope scope(std::move(ambient_));
        std::exchange(handle_, {}).resume();
    }

    void drop_links()
    {
        for (auto& connection : connections_) {
            QObject::disconnect(connection);
        }
        connections_.clear();
        registrations_.clear();
    }

    bool settled_ = false;
    std::optional<Value> value_;
    std::exception_ptr error_;
    std::function<void()> abort_hook_;
    std::vector<QMetaObject::Connection> connections_;
    std::vector<CancelRegistration> registrations_;
    std::vector<CancelToken> tokens_;
    std::vector<std::shared_ptr<void>> held_;
    std::coroutine_handle<> handle_;
    CancelToken ambient_;
};

// The awaiter: makes a slot that watches `token` and the ambient token, lets `setup` wire the
// awaited event to it, and suspends unless it settled at once.
template <typename T, typename Setup>
class Wait {
public:
    Wait(CancelToken token, Setup setup) : token_(std::move(token)), setup_(std::move(setup)) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        slot_ = std::make_shared<Slot<T>>();
        CancelToken ambient = current_token();
        slot_->watch(token_);
        slot_->watch(ambient);
        if (!slot_->settled()) {
            setup_(slot_);
        }
        return slot_->suspend(handle, std::move(ambient));
    }

    T await_resume() { return slot_->take(); }

private:
    CancelToken token_;
    Setup setup_;
    std::shared_ptr<Slot<T>> slot_;
};

template <typename T, typename Setup>
Wait<T, std::decay_t<Setup>> wait(CancelToken token, Setup&& setup)
{
    return Wait<T, std::decay_t<Setup>>(std::move(token), std::forward<Setup>(setup));
}

// Connects `signal` of `sender`, whose leading arguments are `Args`, to `action(slot, args)`
// through a weak link to the slot; the connection goes with the wait.
template <typename... Args, typename T, typename Sender, typename Signal, typename Action>
void link(const std::shared_ptr<Slot<T>>& slot, Sender* sender, Signal signal, Action action)
{
    slot->keep(QObject::connect(sender, signal, [weak = slot->weak(), action](Args... args) {
        if (auto self = weak.lock()) {
            action(*self, args...);
        }
    }));
}

// Cancels the wait when `object` goes away before the awaited event.
template <typename T>
void cancel_when_destroyed(const std::shared_ptr<Slot<T>>& slot, QObject* object)
{
    link<>(slot, object, &QObject::destroyed, [](Slot<T>& self) { self.cancel(); });
}

// Runs `action(slot)` once `duration` has passed, unless the wait is gone by then.
template <typename T, typename Action>
void after(const std::shared_ptr<Slot<T>>& slot, std::chrono::milliseconds duration, Action action)
{
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    link<>(slot, timer.get(), &QTimer::timeout, std::move(action));
    timer->start(duration);
    slot->hold(std::move(timer));
}

}  // namespace qv::async::detail
