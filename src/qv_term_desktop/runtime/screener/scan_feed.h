#pragma once

// The scan and favourites requests of every screener tab of one main window. Tabs subscribe to
// a key; the feed sends at most one request per key at a time, hands each answer to every
// subscriber of the key, polls each key at the shortest period its subscribers ask for but
// never below a floor that grows with the number of polled keys, keeps one budget of
// SCAN_BUDGET requests in any BUDGET_WINDOW_SEC seconds for all keys together, and caches the
// last answer of each key (CACHED_KEYS kept when idle keys can be dropped). GUI thread only.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/screener/scan_records.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <compare>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class QTimer;

namespace qv::screener {

class ScreenerApiClient;

inline constexpr const char* SCAN = "scan";
inline constexpr const char* FAVORITES = "favorites";
inline constexpr int SCAN_BUDGET = 120;
inline constexpr int BUDGET_WINDOW_SEC = 300;
inline constexpr int MIN_PERIOD_SEC = 10;
inline constexpr int CACHED_KEYS = 8;

// What a subscription asks for. Build it with make_key.
struct ScanKey {
    QString kind;  // SCAN or FAVORITES
    QString mode;
    std::int64_t template_id = 0;       // always 0 for FAVORITES
    QList<std::int64_t> processor_ids;  // without duplicates, ascending
    friend bool operator==(const ScanKey&, const ScanKey&) = default;
    friend std::strong_ordering operator<=>(const ScanKey& a, const ScanKey& b);
};

// Processor lists that differ in order or repetition give the same key; favourites know no
// template.
ScanKey make_key(const QString& kind, const QString& mode, std::int64_t template_id, QList<std::int64_t> processor_ids);

struct ScanAnswer {
    ScanResult result;
    std::int64_t removed = 0;  // dead pairs dropped from the favourites on that request
};
using SharedAnswer = std::shared_ptr<const ScanAnswer>;

// The budget is used up; the key is tried again by itself after `seconds`.
class RateCapped : public std::runtime_error {
public:
    explicit RateCapped(int seconds);
    int seconds() const noexcept { return seconds_; }

private:
    int seconds_;
};

class ScanFeed : public QObject {
    Q_OBJECT

public:
    using OnAnswer = std::function<void(const SharedAnswer&)>;
    // RateCapped, ScreenerApiError, ApiError or any other failure of a request.
    using OnError = std::function<void(std::exception_ptr)>;
    using ClientSource = std::function<std::shared_ptr<ScreenerApiClient>()>;
    using Clock = std::function<qint64()>;  // monotonic milliseconds

    struct Cached {
        SharedAnswer answer;  // null when none
        double age_seconds;   // infinity when none
    };

    // `client` is asked at every request (null while signed out).
    explicit ScanFeed(ClientSource client, QObject* parent = nullptr, Clock clock = {});
    ~ScanFeed() override;

    // Replaces the owner's subscription (whatever its key); `seconds` none: answers on demand
    // only. Sends nothing. The owner's destruction unsubscribes it.
    void subscribe(QObject* owner, const ScanKey& key, std::optional<int> seconds, OnAnswer on_answer,
                   OnError on_error);
    void unsubscribe(QObject* owner);
    // Asks now for the owner's key, unless its request is in flight or the budget is used up.
    async::Task<> fetch(QObject* owner);

    Cached cached(const ScanKey& key) const;
    void forget(const ScanKey& key);
    int floor_seconds(std::optional<int> polled_keys = std::nullopt) const;
    std::optional<int> period(const ScanKey& key) const;
    // Holds the key's polling for at least max(1, seconds) seconds.
    void pause(const ScanKey& key, int seconds);

    // What the key's timer does when it runs out (public for tests that move time by hand).
    void fire(const ScanKey& key);
    // The milliseconds the key's timer was started for, or none while it is stopped.
    std::optional<int> armed_ms(const ScanKey& key) const;
    bool has_key(const ScanKey& key) const { return entries_.count(key) > 0; }
    // A request of the key is in flight.
    bool busy(const ScanKey& key) const;

private:
    struct Subscription {
        ScanKey key;
        std::optional<int> seconds;
        OnAnswer on_answer;
        OnError on_error;
        QMetaObject::Connection watch;
    };
    struct Entry {
        QTimer* timer = nullptr;
        SharedAnswer answer;
        qint64 stamp_ms = 0;
        bool busy = false;
        qint64 hold_until_ms = 0;
        QList<QObject*> subscribers;
    };

    Entry* entry(const ScanKey& key);
    int polled_keys() const;
    int budget_delay();
    bool budget_allows(const ScanKey& key);
    void rearm(const ScanKey& key);
    void evict_idle();
    void drop(QObject* owner);
    async::Task<> run(ScanKey key);
    void tell_answer(const ScanKey& key, const SharedAnswer& answer);
    void tell_error(const ScanKey& key, std::exception_ptr error);

    ClientSource client_;
    Clock clock_;
    std::map<ScanKey, Entry> entries_;
    QHash<QObject*, Subscription> subscriptions_;
    std::deque<qint64> starts_ms_;
};

}  // namespace qv::screener
