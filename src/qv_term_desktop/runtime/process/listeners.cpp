/*
 * Keeps a list of callbacks and calls them in order of subscription. The list lives in a shared
 * State that unsubscribe functions reference weakly, and follow() builds on any such subscribe
 * function to tie a callback to a QObject.
 */
#include "qv_term_desktop/runtime/process/listeners.h"

#include <algorithm>

namespace qv::process {

Listeners::Unsubscribe Listeners::subscribe(Listener listener, const QObject* bound)
{
    Entry entry;
    entry.id = state_->next_id++;
    entry.listener = std::move(listener);
    entry.bound = bound != nullptr;
    entry.owner = bound;
    const std::uint64_t id = entry.id;
    state_->entries.push_back(std::move(entry));
    // Holding the State weakly lets the function outlive the holder; the id, never reused, makes a
    // second call harmless.
    return [weak = std::weak_ptr<State>(state_), id] {
        if (auto state = weak.lock()) {
            remove(*state, id);
        }
    };
}

void Listeners::remove(State& state, std::uint64_t id)
{
    auto& entries = state.entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
}

void Listeners::notify()
{
    // A listener removed during the round is still called from this copy; one added waits for the
    // next notify().
    const std::vector<Entry> snapshot = state_->entries;
    for (const Entry& entry : snapshot) {
        // A null owner alone is ambiguous: the flag tells a destroyed owner from a listener
        // subscribed without one.
        if (entry.bound && entry.owner.isNull()) {
            remove(*state_, entry.id);
            continue;
        }
        entry.listener();
    }
}

void Listeners::clear()
{
    state_->entries.clear();
}

Listeners::Unsubscribe follow(QObject* owner,
                              const std::function<Listeners::Unsubscribe(Listeners::Listener)>& subscribe,
                              Listeners::Listener apply, bool now)
{
    // The guard keeps apply from running on an owner that is already being torn down.
    Listeners::Listener guarded = [guard = QPointer<QObject>(owner), apply] {
        if (guard) {
            apply();
        }
    };
    Listeners::Unsubscribe unsubscribe = subscribe(guarded);
    if (owner != nullptr) {
        // Without this the dead entry would stay subscribed, its guard merely turning each call
        // into a no-op.
        QObject::connect(owner, &QObject::destroyed, [unsubscribe] { unsubscribe(); });
    }
    if (now) {
        guarded();
    }
    return unsubscribe;
}

}  // namespace qv::process
