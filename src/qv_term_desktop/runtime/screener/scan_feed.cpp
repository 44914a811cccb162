/*
 * Shares scans among their subscribers: however many owners want a key, it has one entry with one
 * single-shot timer, one busy flag and one cached answer. When the timer runs out, fire() starts
 * run(), which asks the service, stores the answer, tells the subscribers and arms the timer
 * again; fetch() goes the same way on demand. The requests of all keys draw on one budget, a
 * sliding window of start times. Callbacks and awaits can change the maps, so entries are looked
 * up again by key afterwards instead of being kept.
 */
#include "qv_term_desktop/runtime/screener/scan_feed.h"

#include "qv_term_desktop/runtime/screener/screener_client.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace qv::screener {

namespace {

// A steady clock does not jump when the system time is set, so holds and ages stay right. Only
// differences between its values mean anything.
qint64 steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whole seconds, rounded up.
int ceil_seconds(qint64 ms)
{
    // 1 ms gives 1, 1000 ms gives 1, 1001 ms gives 2, and a moment already past gives 0. Rounding
    // down would end a wait too early.
    return int((std::max<qint64>(0, ms) + 999) / 1000);
}

}  // namespace

// Orders keys by kind, mode, template and then the processor list, element by element. Every field
// that tells two scans apart has to take part, or they would share an entry.
std::strong_ordering operator<=>(const ScanKey& a, const ScanKey& b)
{
    if (const auto c = QString::compare(a.kind, b.kind) <=> 0; c != 0) {
        return c;
    }
    if (const auto c = QString::compare(a.mode, b.mode) <=> 0; c != 0) {
        return c;
    }
    if (const auto c = a.template_id <=> b.template_id; c != 0) {
        return c;
    }
    return std::lexicographical_compare_three_way(a.processor_ids.begin(), a.processor_ids.end(),
                                                  b.processor_ids.begin(), b.processor_ids.end());
}

ScanKey make_key(const QString& kind, const QString& mode, std::int64_t template_id, QList<std::int64_t> processor_ids)
{
    // The same processors in another order or named twice must give the same key: {3, 1, 3}
    // becomes {1, 3}.
    std::sort(processor_ids.begin(), processor_ids.end());
    processor_ids.erase(std::unique(processor_ids.begin(), processor_ids.end()), processor_ids.end());
    // Favourites are asked for without a template, so its id is set to 0 to keep equal requests on
    // one key.
    const bool favorites = kind == QLatin1String(FAVORITES);
    return ScanKey{kind, mode, favorites ? 0 : template_id, std::move(processor_ids)};
}

RateCapped::RateCapped(int seconds)
    : std::runtime_error("rate capped for " + std::to_string(std::max(1, seconds)) + "s"),
      seconds_(std::max(1, seconds))
{}

ScanFeed::ScanFeed(ClientSource client, QObject* parent, Clock clock)
    : QObject(parent), client_(std::move(client)), clock_(clock ? std::move(clock) : Clock(&steady_ms))
{}

ScanFeed::~ScanFeed()
{
    // The members die before the QObject base cuts its connections; an owner destroyed in between
    // would reach into a dead map.
    for (const Subscription& sub : std::as_const(subscriptions_)) {
        QObject::disconnect(sub.watch);
    }
}

ScanFeed::Entry* ScanFeed::entry(const ScanKey& key)
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

void ScanFeed::subscribe(QObject* owner, const ScanKey& key, std::optional<int> seconds, OnAnswer on_answer,
                         OnError on_error)
{
    // An owner has one subscription at most. This may also evict an idle entry, perhaps that of
    // this very key, so the entry is looked up only afterwards.
    drop(owner);
    Subscription sub{key,
                     seconds ? std::optional<int>(std::max(1, *seconds)) : std::nullopt,
                     std::move(on_answer),
                     std::move(on_error),
                     {}};
    // By the time destroyed is emitted the owner is partly gone, so the pointer serves only as a
    // lookup key and is not followed.
    sub.watch = connect(owner, &QObject::destroyed, this, [this, owner] { unsubscribe(owner); });
    subscriptions_.insert(owner, std::move(sub));
    Entry* e = entry(key);
    if (!e) {
        Entry fresh;
        fresh.timer = new QTimer(this);
        fresh.timer->setSingleShot(true);
        connect(fresh.timer, &QTimer::timeout, this, [this, key] { fire(key); });
        e = &entries_.emplace(key, std::move(fresh)).first->second;
    }
    e->subscribers.append(owner);
    // This starts a full period and asks for nothing now; a subscriber that wants data at once
    // calls fetch().
    rearm(key);
}

void ScanFeed::unsubscribe(QObject* owner)
{
    drop(owner);
}

void ScanFeed::drop(QObject* owner)
{
    const auto it = subscriptions_.find(owner);
    if (it == subscriptions_.end()) {
        return;
    }
    QObject::disconnect(it->watch);
    // Copied, because the erase below destroys the subscription that holds it.
    const ScanKey key = it->key;
    subscriptions_.erase(it);
    if (Entry* e = entry(key)) {
        e->subscribers.removeAll(owner);
        if (e->subscribers.isEmpty()) {
            // The entry stays with its answer, so a later subscriber can still read it from the
            // cache until it is evicted.
            e->timer->stop();
            evict_idle();
        }
    }
}

void ScanFeed::evict_idle()
{
    const qsizetype excess = qsizetype(entries_.size()) - CACHED_KEYS;
    if (excess <= 0) {
        return;
    }
    std::vector<std::pair<qint64, ScanKey>> idle;
    for (const auto& [key, e] : entries_) {
        if (e.subscribers.isEmpty()) {
            idle.emplace_back(e.stamp_ms, key);  // never answered or forgotten: 0, the oldest
        }
    }
    // Oldest answer first, equal stamps by key. Entries with subscribers are not in the list, so
    // the cache may stay above its limit: with 3 too many and 1 idle, just 1 goes.
    std::sort(idle.begin(), idle.end());
    for (qsizetype i = 0; i < std::min<qsizetype>(excess, qsizetype(idle.size())); ++i) {
        const auto it = entries_.find(idle[std::size_t(i)].second);
        delete it->second.timer;
        entries_.erase(it);
    }
}

int ScanFeed::polled_keys() const
{
    int count = 0;
    for (const auto& [key, e] : entries_) {
        const bool polled = std::any_of(e.subscribers.begin(), e.subscribers.end(), [&](QObject* owner) {
            return subscriptions_.value(owner).seconds.has_value();
        });
        count += polled ? 1 : 0;
    }
    return count;
}

int ScanFeed::floor_seconds(std::optional<int> polled) const
{
    const int n = polled.value_or(polled_keys());
    // The division rounds up so that all polled keys together fit the budget. With 10 scans per 60
    // s, 7 keys would give (420 + 9) / 10 = 42 s each.
    return std::max(MIN_PERIOD_SEC, (n * BUDGET_WINDOW_SEC + SCAN_BUDGET - 1) / SCAN_BUDGET);
}

std::optional<int> ScanFeed::period(const ScanKey& key) const
{
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    std::optional<int> shortest;
    for (QObject* owner : it->second.subscribers) {
        const std::optional<int> asked = subscriptions_.value(owner).seconds;
        if (asked && (!shortest || *asked < *shortest)) {
            shortest = asked;
        }
    }
    if (!shortest) {
        return std::nullopt;
    }
    // The most eager subscriber sets the pace, but not below the floor: wishes of 30 and 10 s with
    // a floor of 15 s give 15.
    return std::max(*shortest, floor_seconds());
}

int ScanFeed::budget_delay()
{
    const qint64 now = clock_();
    const qint64 window_ms = qint64(BUDGET_WINDOW_SEC) * 1000;
    // Starts are appended in time order, so the front is the oldest and the loop may stop at the
    // first one still inside the window.
    while (!starts_ms_.empty() && now - starts_ms_.front() >= window_ms) {
        starts_ms_.pop_front();
    }
    if (qsizetype(starts_ms_.size()) < SCAN_BUDGET) {
        return 0;
    }
    // Waits until the oldest start leaves the window: in a 60 s window, a start 45.5 s ago gives
    // 15 s. At least 1, since 0 means go ahead.
    return std::max(1, ceil_seconds(window_ms - (now - starts_ms_.front())));
}

bool ScanFeed::budget_allows(const ScanKey& key)
{
    const int delay = budget_delay();
    if (delay == 0) {
        return true;
    }
    // The timer is set before the error is told, because a callback may drop the entry. This also
    // retries a fetch() for a key that nobody polls.
    if (Entry* e = entry(key)) {
        e->timer->start(delay * 1000);
    }
    tell_error(key, std::make_exception_ptr(RateCapped(delay)));
    return false;
}

void ScanFeed::rearm(const ScanKey& key)
{
    Entry* e = entry(key);
    if (!e) {
        return;
    }
    // Stopped first, so that a key left without a polling subscriber stays silent.
    e->timer->stop();
    const std::optional<int> every = period(key);
    if (!every) {
        return;
    }
    const int held = ceil_seconds(e->hold_until_ms - clock_());
    // The longer wait wins: a period of 10 s under a hold of 30 s gives 30. The hold delays only
    // the timer; fetch() does not look at it.
    e->timer->start(std::max(*every, held) * 1000);
}

void ScanFeed::pause(const ScanKey& key, int seconds)
{
    Entry* e = entry(key);
    if (!e) {
        return;
    }
    // A new pause replaces the earlier one, even if that would have lasted longer.
    e->hold_until_ms = clock_() + qint64(std::max(1, seconds)) * 1000;
    rearm(key);
}

void ScanFeed::fire(const ScanKey& key)
{
    Entry* e = entry(key);
    if (!e) {
        return;
    }
    e->timer->stop();  // ran out, or is run by hand
    // A busy key needs no second request: run() arms the timer again once its answer is in.
    if (e->busy || e->subscribers.isEmpty()) {
        return;
    }
    if (!budget_allows(key)) {
        return;
    }
    async::spawn(this, [this, key]() -> async::Task<> { co_await run(key); });
}

async::Task<> ScanFeed::fetch(QObject* owner)
{
    const auto it = subscriptions_.find(owner);
    if (it == subscriptions_.end()) {
        co_return;
    }
    const ScanKey key = it->key;
    Entry* e = entry(key);
    // The budget is asked last because a refusal has effects: it starts the timer and tells the
    // subscribers. If a request is already out, its answer reaches this owner as a subscriber.
    if (!e || e->busy || !budget_allows(key)) {
        co_return;
    }
    co_await run(key);
}

// The key is taken by value, since a reference could die while the coroutine waits.
async::Task<> ScanFeed::run(ScanKey key)
{
    Entry* e = entry(key);
    const std::shared_ptr<ScreenerApiClient> client = client_ ? client_() : nullptr;
    if (!e || !client) {
        co_return;
    }
    e->busy = true;
    // Counted when it starts, so a request that fails uses up budget too.
    starts_ms_.push_back(clock_());
    const QPointer<ScanFeed> alive(this);
    SharedAnswer answer;
    std::exception_ptr failure;
    try {
        if (key.kind == QLatin1String(FAVORITES)) {
            async::Task<FavoritesResult> ask = client->favorites(key.mode, key.processor_ids);
            FavoritesResult reply = co_await std::move(ask);
            auto made = std::make_shared<ScanAnswer>();
            made->result.mode = std::move(reply.mode);
            made->result.template_id = 0;
            made->result.processor_ids = std::move(reply.processor_ids);
            // The rows must be counted before the next line moves them away.
            made->result.total_found = reply.rows.size();
            made->result.rows = std::move(reply.rows);
            made->result.computed_at = std::move(reply.computed_at);
            made->removed = reply.removed;
            answer = std::move(made);
        } else {
            async::Task<ScanResult> ask = client->scan(key.mode, key.processor_ids, key.template_id);
            ScanResult reply = co_await std::move(ask);
            answer = std::make_shared<const ScanAnswer>(ScanAnswer{std::move(reply), 0});
        }
    } catch (const async::Cancelled&) {
        // A cancelled request is not a failed scan, so it is passed on and not told to
        // subscribers.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The feed may have been destroyed during the wait, so this comes before any member is
    // touched.
    if (!alive) {
        throw async::Cancelled();
    }
    e = entry(key);
    if (!e) {
        co_return;  // dropped while the request was out
    }
    // Cleared before the callbacks run, or a fetch() from one of them would be turned away. On
    // failure the last good answer and its stamp stay cached.
    e->busy = false;
    if (failure) {
        tell_error(key, failure);
    } else {
        e->answer = answer;
        e->stamp_ms = clock_();
        tell_answer(key, answer);
    }
    rearm(key);
}

void ScanFeed::tell_answer(const ScanKey& key, const SharedAnswer& answer)
{
    const Entry* e = entry(key);
    // A copy, because a callback may subscribe or unsubscribe and change the list during the loop.
    // For the same reason each owner is looked up again and its key compared.
    const QList<QObject*> owners = e ? e->subscribers : QList<QObject*>();
    const QPointer<ScanFeed> alive(this);
    for (QObject* owner : owners) {
        const auto it = subscriptions_.find(owner);
        if (it == subscriptions_.end() || it->key != key || !it->on_answer) {
            continue;  // left meanwhile, from an earlier callback
        }
        // Copied, so that a callback which unsubscribes its owner does not destroy itself while it
        // runs.
        const OnAnswer call = it->on_answer;
        call(answer);
        if (!alive) {
            return;
        }
    }
}

void ScanFeed::tell_error(const ScanKey& key, std::exception_ptr error)
{
    const Entry* e = entry(key);
    const QList<QObject*> owners = e ? e->subscribers : QList<QObject*>();
    const QPointer<ScanFeed> alive(this);
    for (QObject* owner : owners) {
        const auto it = subscriptions_.find(owner);
        if (it == subscriptions_.end() || it->key != key || !it->on_error) {
            continue;
        }
        const OnError call = it->on_error;
        call(error);
        if (!alive) {
            return;
        }
    }
}

ScanFeed::Cached ScanFeed::cached(const ScanKey& key) const
{
    const auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.answer) {
        // An infinite age makes a missing answer older than any limit a caller compares it with.
        return {nullptr, std::numeric_limits<double>::infinity()};
    }
    return {it->second.answer, std::max(0.0, double(clock_() - it->second.stamp_ms) / 1000.0)};
}

void ScanFeed::forget(const ScanKey& key)
{
    if (Entry* e = entry(key)) {
        e->answer.reset();
        // Subscribers and timer stay, and a request still out will fill the cache again. With a
        // stamp of 0 the entry is among the first to be evicted once idle.
        e->stamp_ms = 0;
    }
}

bool ScanFeed::busy(const ScanKey& key) const
{
    const auto it = entries_.find(key);
    return it != entries_.end() && it->second.busy;
}

std::optional<int> ScanFeed::armed_ms(const ScanKey& key) const
{
    const auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.timer->isActive()) {
        return std::nullopt;
    }
    // This is the whole interval the timer was started with, not the time left.
    return it->second.timer->interval();
}

}  // namespace qv::screener
