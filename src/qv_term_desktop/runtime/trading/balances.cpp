/*
 * Caches account balances by key and reads them in the background, so that several viewers of one
 * key share a read. Watching or requesting keys leads through the due check to a spawned
 * coroutine, which stores the answer and notifies subscribers; they then fetch it with value, as
 * the notification carries no key. Watch counts only decide what invalidate asks for again, and
 * releasing a key neither cancels its read nor drops its value. The text functions at the end turn
 * a cached balance into a label and its tooltip.
 */
#include "qv_term_desktop/runtime/trading/balances.h"

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/process/crash_guard.h"

#include <QDeadlineTimer>

#include <cmath>

namespace qv::trading {

size_t qHash(const BalanceKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.account_id, key.market, key.quote);
}

namespace {

const log::Module logger("qv_term_desktop.trading.balances");

qint64 steady_ms()
{
    // A monotonic reading, so changing the system time neither blocks reads nor lets them through
    // early.
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

// A decimal rounded half up to two places, then its currency.
QString money(const wire::Decimal& amount, const QString& currency)
{
    // For example, 12.345 becomes 12.35.
    const wire::Decimal rounded = amount.quantize(-2, wire::Rounding::half_up);
    return QString::fromStdString(rounded.to_plain_string()) + u' ' + currency;
}

}  // namespace

BalanceHub::BalanceHub(api::CoreApiClient& client, double min_interval_sec, MonotonicClock clock, QObject* parent)
    : QObject(parent),
      client_(client),
      min_interval_ms_(std::llround(min_interval_sec * 1000.0)),
      clock_(clock ? std::move(clock) : MonotonicClock(&steady_ms))
{}

BalanceHub::~BalanceHub() = default;

process::Listeners::Unsubscribe BalanceHub::subscribe(process::Listeners::Listener callback, const QObject* bound)
{
    return subscribers_.subscribe(std::move(callback), bound);
}

std::optional<contracts::AccountBalance> BalanceHub::value(const std::optional<BalanceKey>& key) const
{
    if (!key) {
        return std::nullopt;
    }
    const auto found = values_.find(*key);
    return found == values_.end() ? std::nullopt : std::optional(found->second);
}

void BalanceHub::watch(const OptionalKeys& keys)
{
    // Duplicates in the list count separately, so release must be given the same keys as often as
    // watch was. The request below still starts only one read for them, because the first marks
    // the key as in flight.
    for (const auto& key : keys) {
        if (key) {
            ++watch_counts_[*key];
        }
    }
    request(keys, true);
}

void BalanceHub::release(const OptionalKeys& keys)
{
    for (const auto& key : keys) {
        if (!key) {
            continue;
        }
        const auto found = watch_counts_.find(*key);
        // Erasing at zero keeps the map equal to the set of watched keys, which watched and
        // invalidate rely on. A key that was not watched is ignored, so the count cannot go
        // negative.
        if (found != watch_counts_.end() && --found->second <= 0) {
            watch_counts_.erase(found);
        }
    }
}

void BalanceHub::request(const OptionalKeys& keys, bool force)
{
    for (const auto& key : keys) {
        if (!key) {
            continue;
        }
        // Read the clock per key: a read started just now counts for the next key alike.
        const qint64 now = clock_();
        if (due(*key, force, now)) {
            start_read(*key, now);
        }
    }
}

void BalanceHub::invalidate()
{
    OptionalKeys keys;
    for (const auto& [key, count] : watch_counts_) {
        keys.append(key);
    }
    request(keys, false);
}

bool BalanceHub::due(const BalanceKey& key, bool force, qint64 now) const
{
    // Comes before the force test: even a forced request does not start a second read of a key
    // while one is running. It is not queued either; the running read serves it.
    if (key.quote.isEmpty() || in_flight_.count(key) > 0) {
        return false;
    }
    if (force) {
        return true;
    }
    const auto started = read_started_.find(key);
    // With an interval of 3000 ms and a read started at 10000, a request at 12999 is refused and
    // one at 13000 goes through.
    return started == read_started_.end() || now - started->second >= min_interval_ms_;
}

void BalanceHub::start_read(const BalanceKey& key, qint64 now)
{
    // Both marks are set before the task is spawned, so a repeat of the key in the same request
    // already sees them. The time is that of the start and is not taken back on failure, which
    // keeps a failing key from being retried at once by unforced requests.
    in_flight_.insert(key);
    read_started_[key] = now;
    // The key is captured by value because the caller's reference may point into a list that is
    // gone when the coroutine resumes.
    async::spawn(this, [this, key](async::CancelToken token) -> async::Task<> {
        contracts::AccountBalance balance;
        try {
            auto read = client_.account_balance(key.account_id, key.market, key.quote);
            balance = co_await read;
        } catch (const async::Cancelled&) {
            // The hub may be gone: touch nothing of it then.
            if (!token.is_cancelled()) {
                in_flight_.erase(key);
            }
            // Rethrown so that the cancellation ends the task as cancelled and does not reach the
            // code that stores a value.
            throw;
        } catch (const api::ApiError&) {
            // A refused read keeps the old value and tells nobody.
            in_flight_.erase(key);
            co_return;
        } catch (...) {
            // An answer that does not validate: nothing stored, nobody told, only this read ends.
            in_flight_.erase(key);
            logger()->warn("Баланс счёта {} не прочитан: {}",
                           key.account_id.toString(QUuid::WithoutBraces).toStdString(),
                           process::describe(std::current_exception()));
            co_return;
        }
        // Cleared before subscribers run, so one that checks in_flight or requests the key again
        // from its callback finds the read finished.
        in_flight_.erase(key);
        // An answer with ok false is stored too and replaces an earlier good balance; balance_text
        // then shows the dash and balance_tip the detail.
        values_[key] = std::move(balance);
        subscribers_.notify();
    });
}

QString balance_text(const std::optional<contracts::AccountBalance>& balance)
{
    if (!balance || !balance->ok || !balance->total) {
        return QStringLiteral("—");
    }
    return money(*balance->total, balance->currency);
}

QString balance_tip(const std::optional<contracts::AccountBalance>& balance)
{
    if (!balance) {
        return {};
    }
    if (!balance->ok) {
        return balance->detail.value_or(QString());
    }
    // The total and the available amount are tested separately, so a balance may show its total
    // with no tooltip, or a dash with one.
    if (!balance->available) {
        return {};
    }
    return t(u"detail.balance_tip",
             QVariantMap{{QStringLiteral("avail"), money(*balance->available, balance->currency)}});
}

}  // namespace qv::trading
