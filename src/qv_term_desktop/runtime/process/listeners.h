#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv::process {

// The listeners of a process-wide holder: callbacks without arguments, called in the order of
// subscription over a copy of the list, so a listener may subscribe or unsubscribe while it runs.
class Listeners {
public:
    using Listener = std::function<void()>;
    using Unsubscribe = std::function<void()>;

    // Registers a listener; with `bound`, the listener is dropped instead of called once that
    // object is destroyed. The returned function removes it if it is still registered (and does
    // nothing once the holder is gone).
    Unsubscribe subscribe(Listener listener, const QObject* bound = nullptr);
    // Calls every listener once; a failure of a listener propagates to the caller.
    void notify();
    // Drops every listener without calling any.
    void clear();
    std::size_t size() const { return state_->entries.size(); }

private:
    struct Entry {
        std::uint64_t id = 0;
        Listener listener;
        bool bound = false;
        QPointer<const QObject> owner;
    };
    struct State {
        std::vector<Entry> entries;
        std::uint64_t next_id = 1;
    };
    static void remove(State& state, std::uint64_t id);
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Ties a listener to a Qt object's lifetime: subscribes `apply` through `subscribe`, removes it
// when `owner` is destroyed, and with `now` calls `apply` once at once, after subscribing.
// Returns the unsubscribe function.
Listeners::Unsubscribe follow(QObject* owner,
                              const std::function<Listeners::Unsubscribe(Listeners::Listener)>& subscribe,
                              Listeners::Listener apply, bool now = true);

}  // namespace qv::process
