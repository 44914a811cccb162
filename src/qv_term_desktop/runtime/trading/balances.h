#pragma once

// The balances of exchange accounts as the core service reports them, shared by every binding
// tab that shows the balance of a leg's account, so that tabs watching the same account, market
// and quote share one read.

#include "qv_term_desktop/runtime/process/listeners.h"

#include "qv_term_contracts/reference.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace qv::api {
class CoreApiClient;
}

namespace qv::trading {

// One account's balance in one market and quote currency. A key without a quote is never read.
struct BalanceKey {
    QUuid account_id;  // the exchange connection
    QString market;    // the binding leg's market
    QString quote;     // the leg's quote currency

    friend bool operator==(const BalanceKey& a, const BalanceKey& b) = default;
    friend bool operator<(const BalanceKey& a, const BalanceKey& b)
    {
        return std::tie(a.account_id, a.market, a.quote) < std::tie(b.account_id, b.market, b.quote);
    }
};

size_t qHash(const BalanceKey& key, size_t seed = 0) noexcept;

using OptionalKeys = QList<std::optional<BalanceKey>>;

// GUI thread only. Reads run as background tasks of the hub; destroying it cancels them.
class BalanceHub : public QObject {
    Q_OBJECT

public:
    using MonotonicClock = std::function<qint64()>;  // milliseconds, only ever forward

    static constexpr double DEFAULT_MIN_INTERVAL_SEC = 3.0;

    explicit BalanceHub(api::CoreApiClient& client, double min_interval_sec = DEFAULT_MIN_INTERVAL_SEC,
                        MonotonicClock clock = {}, QObject* parent = nullptr);
    ~BalanceHub() override;

    // Called once after every read that stored a value, also when it did not change. Returns the
    // unsubscribe function; with `bound`, the callback goes when that object does.
    process::Listeners::Unsubscribe subscribe(process::Listeners::Listener callback, const QObject* bound = nullptr);

    // The last balance read for the key; null for a null key or one never read. Values stay after
    // a key is released.
    std::optional<contracts::AccountBalance> value(const std::optional<BalanceKey>& key) const;

    // One more watcher of each non-null key, then a forced request of them.
    void watch(const OptionalKeys& keys);
    // One watcher less of each non-null key; at zero the key is no longer watched.
    void release(const OptionalKeys& keys);
    // Starts a background read of each key that is due: it has a quote, no read of it is in
    // flight, and the request is forced, or the key was never read, or its last read started at
    // least the minimum interval ago (failed reads count too).
    void request(const OptionalKeys& keys, bool force = false);
    // An unforced request of every watched key.
    void invalidate();

    bool watched(const BalanceKey& key) const { return watch_counts_.count(key) > 0; }
    bool in_flight(const BalanceKey& key) const { return in_flight_.count(key) > 0; }

private:
    bool due(const BalanceKey& key, bool force, qint64 now) const;
    void start_read(const BalanceKey& key, qint64 now);

    api::CoreApiClient& client_;
    qint64 min_interval_ms_;
    MonotonicClock clock_;
    std::map<BalanceKey, contracts::AccountBalance> values_;
    std::map<BalanceKey, qint64> read_started_;
    std::set<BalanceKey> in_flight_;
    std::map<BalanceKey, int> watch_counts_;
    process::Listeners subscribers_;
};

// "—" for a null balance, one not ok or one without a total; else the total rounded half up to
// two decimals, a blank and the currency ("1234.50 USDT", no grouping).
QString balance_text(const std::optional<contracts::AccountBalance>& balance);
// Empty for null; the detail (or empty) when not ok; empty without an available amount; else
// "Available: 12.00 USDT" in the interface language.
QString balance_tip(const std::optional<contracts::AccountBalance>& balance);

}  // namespace qv::trading
