/*
 * Keeps the shared state behind sources, tokens and registrations, and fires it once. Cancelling,
 * whether by a source, a parent token or a destroyed QObject, ends in cancel_state(), which flips
 * the flag and then runs the callbacks on the calling thread. Only the flag is atomic; the
 * callback map has no lock, so registering, unregistering and cancelling belong on one thread.
 */
#include "qv_term_desktop/async/cancel.h"

#include "qv_term_desktop/log/logger.h"

#include <QMetaObject>
#include <QObject>

#include <spdlog/logger.h>

#include <atomic>
#include <map>
#include <utility>

namespace qv::async {

namespace detail {

struct CancelState {
    std::atomic<bool> cancelled{false};
    // Starts at 1, as id 0 marks a registration that holds nothing.
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    CancelRegistration parent_link;
    QMetaObject::Connection object_link;

    ~CancelState()
    {
        if (object_link) {
            QObject::disconnect(object_link);
        }
    }
};

namespace {

void run_callback(const std::function<void()>& callback) noexcept
{
    try {
        callback();
    } catch (const std::exception& error) {
        qv::log::get(qv::log::CRASH)->critical("exception in a cancel callback: {}", error.what());
    } catch (...) {
        qv::log::get(qv::log::CRASH)->critical("unknown exception in a cancel callback");
    }
}

void cancel_state(const std::shared_ptr<CancelState>& state)
{
    // The exchange lets just the first caller through, also when a callback calls cancel() again.
    if (state->cancelled.exchange(true)) {
        return;
    }
    // A callback may register or unregister others while we run: take the list first.
    auto callbacks = std::exchange(state->callbacks, {});
    // Runs in registration order, since ids rise. Unregistering during this loop no longer stops a
    // callback, as its entry has already left the map.
    for (auto& [id, callback] : callbacks) {
        run_callback(callback);
    }
}

}  // namespace
}  // namespace detail

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0))
{}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept
{
    if (this != &other) {
        // Unregister the callback held so far, or it would stay in the map with no owner.
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancelRegistration::~CancelRegistration()
{
    reset();
}

void CancelRegistration::reset()
{
    if (auto state = state_.lock(); state && id_ != 0) {
        state->callbacks.erase(id_);
    }
    state_.reset();
    id_ = 0;
}

bool CancelToken::is_cancelled() const noexcept
{
    return state_ && state_->cancelled.load();
}

void CancelToken::throw_if_cancelled() const
{
    if (is_cancelled()) {
        throw Cancelled();
    }
}

CancelRegistration CancelToken::on_cancel(std::function<void()> callback) const
{
    CancelRegistration registration;
    if (!state_) {
        return registration;
    }
    if (state_->cancelled.load()) {
        // Nothing is stored: the list has been taken already and would not run again.
        detail::run_callback(callback);
        return registration;
    }
    registration.state_ = state_;
    registration.id_ = state_->next_id++;
    state_->callbacks.emplace(registration.id_, std::move(callback));
    return registration;
}

CancelSource::CancelSource() : state_(std::make_shared<detail::CancelState>())
{}

CancelSource::CancelSource(const CancelToken& parent) : CancelSource()
{
    // A strong pointer here would let the parent's callback keep this state alive, and with it the
    // parent_link that unregisters the callback.
    std::weak_ptr<detail::CancelState> weak = state_;
    state_->parent_link = parent.on_cancel([weak] {
        if (auto state = weak.lock()) {
            detail::cancel_state(state);
        }
    });
}

bool CancelSource::is_cancelled() const noexcept
{
    return state_->cancelled.load();
}

void CancelSource::cancel()
{
    detail::cancel_state(state_);
}

CancelToken cancel_on_destroy(QObject* object)
{
    auto state = std::make_shared<detail::CancelState>();
    if (!object) {
        state->cancelled = true;
        return CancelToken(state);
    }
    // Weak, so that dropping the last token can run ~CancelState and disconnect.
    std::weak_ptr<detail::CancelState> weak = state;
    state->object_link = QObject::connect(object, &QObject::destroyed, [weak] {
        if (auto locked = weak.lock()) {
            detail::cancel_state(locked);
        }
    });
    return CancelToken(state);
}

}  // namespace qv::async
