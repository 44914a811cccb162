/*
 * Asks the service about open invoices at intervals until they are paid or otherwise ended, and
 * signals a paid one once per slot and id. A slot is registered with its fetch function first;
 * then watch() supplies an invoice, or discover() looks for one, and either way one id per slot
 * lands in watched_, which the timer works through. Requests are coroutines that can outlast a
 * tick, so polling_ and discovering_ hold the slots with a request under way. A separate function
 * at the end does one top-up read with its own client.
 */
#include "qv_term_desktop/runtime/account/invoice_watcher.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/wallet_client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/state/remote_values.h"

#include <QPointer>

#include <chrono>
#include <exception>

namespace qv::account {
namespace {

const qv::log::Module logger("qv_term_desktop.payments.invoice_watcher");

// Steady time, not wall time: changing the system clock cannot stretch or cut the fresh time. Only
// the difference between two readings has a meaning.
double monotonic_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether asking again may give another answer: no connection, or the service failed on its side.
bool worth_retrying(int status)
{
    // Status 0 is the case without a connection. So 0 and 503 give another try, 404 does not.
    return status == 0 || status >= 500;
}

}  // namespace

std::int64_t invoice_id(const WatchedInvoice& invoice)
{
    // The lambda is compiled for each alternative of the variant, so an invoice type added there
    // needs id, paid and status members.
    return std::visit([](const auto& i) { return i.id; }, invoice);
}

bool invoice_paid(const WatchedInvoice& invoice)
{
    return std::visit([](const auto& i) { return i.paid; }, invoice);
}

QString invoice_status(const WatchedInvoice& invoice)
{
    return std::visit([](const auto& i) { return i.status; }, invoice);
}

bool is_final_status(const QString& status)
{
    return status == u"paid" || status == u"failed" || status == u"expired" || status == u"cancelled";
}

AskFn account_invoice_fetch()
{
    // Parameters are taken by value and nothing is captured, so the coroutine frame owns what it
    // uses while suspended. An empty result stays empty instead of becoming a variant with a blank
    // invoice.
    return [](QString base_url, QString token,
              std::optional<std::int64_t> id) -> async::Task<std::optional<WatchedInvoice>> {
        std::optional<AccountInvoice> invoice = co_await ask_account_invoice(std::move(base_url), std::move(token), id);
        co_return invoice ? std::optional<WatchedInvoice>(std::move(*invoice)) : std::nullopt;
    };
}

AskFn topup_invoice_fetch()
{
    return [](QString base_url, QString token,
              std::optional<std::int64_t> id) -> async::Task<std::optional<WatchedInvoice>> {
        std::optional<account::TopupInvoice> invoice =
            co_await account::ask_topup_invoice(std::move(base_url), std::move(token), id);
        co_return invoice ? std::optional<WatchedInvoice>(std::move(*invoice)) : std::nullopt;
    };
}

// The timer is only set up here and first runs in start_watching(). An empty clock is replaced by
// monotonic_seconds.
InvoiceWatcher::InvoiceWatcher(QString base_url, QString token, QObject* parent, double fresh_s, Clock clock)
    : QObject(parent),
      base_url_(std::move(base_url)),
      token_(std::move(token)),
      fresh_s_(fresh_s),
      clock_(clock ? std::move(clock) : Clock(monotonic_seconds))
{
    timer_.setInterval(POLL_MS);
    connect(&timer_, &QTimer::timeout, this, &InvoiceWatcher::tick);
}

void InvoiceWatcher::add_slot(const QString& slot, AskFn fetch)
{
    for (auto& [name, known] : slots_) {
        if (name == slot) {
            known = std::move(fetch);
            return;
        }
    }
    slots_.emplace_back(slot, std::move(fetch));
}

// The pointer leads into slots_, which add_slot() may change, so it must not be kept across a
// co_await.
const AskFn* InvoiceWatcher::fetch_of(const QString& slot) const
{
    for (const auto& [name, fetch] : slots_) {
        if (name == slot) {
            return &fetch;
        }
    }
    return nullptr;
}

bool InvoiceWatcher::can_ask() const
{
    return !base_url_.isEmpty() && !token_.isEmpty();
}

std::optional<std::int64_t> InvoiceWatcher::watched(const QString& slot) const
{
    const auto it = watched_.find(slot);
    return it == watched_.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

void InvoiceWatcher::watch(const QString& slot, const WatchedInvoice& invoice)
{
    const std::int64_t id = invoice_id(invoice);
    if (!fetch_of(slot) || id == 0) {
        return;
    }
    start_watching(slot, id);
}

// A newer invoice takes the place of the slot's older one. A running timer is not restarted, as
// that would put off the next poll of the other slots.
void InvoiceWatcher::start_watching(const QString& slot, std::int64_t id)
{
    watched_[slot] = id;
    if (!timer_.isActive()) {
        timer_.start();
    }
}

// The id is compared because the slot may have moved on during a request: if 41 was asked about
// and 42 is watched by now, the end of 41 must leave 42 in place.
void InvoiceWatcher::stop_watching(const QString& slot, std::int64_t id)
{
    const auto it = watched_.find(slot);
    if (it != watched_.end() && it->second == id) {
        watched_.erase(it);
        stop_timer_when_idle();
    }
}

void InvoiceWatcher::stop_timer_when_idle()
{
    if (watched_.empty()) {
        timer_.stop();
    }
}

// No slot means all slots. Requests under way are not cancelled by this.
void InvoiceWatcher::stop(const std::optional<QString>& slot)
{
    if (slot) {
        watched_.erase(*slot);
    } else {
        watched_.clear();
    }
    stop_timer_when_idle();
}

void InvoiceWatcher::tick()
{
    if (!can_ask() || !state::loop_running()) {
        return;
    }
    // Copied: a poll may end at once and change the map.
    const std::map<QString, std::int64_t> due = watched_;
    for (const auto& [slot, id] : due) {
        if (polling_.count(slot)) {
            continue;
        }
        // Marked before the spawn: a poll that ends at once erases the mark, and setting it
        // afterwards would block the slot for good.
        polling_.insert(slot);
        async::spawn(this, [this, slot, id] { return poll(slot, id); });
    }
}

async::Task<> InvoiceWatcher::poll(QString slot, std::int64_t id)
{
    const AskFn* fetch = fetch_of(slot);
    std::optional<WatchedInvoice> invoice;
    bool failed = false;
    bool retry = false;
    // The watcher may be destroyed while the request runs, so members are touched after the await
    // only if this is still set.
    const QPointer<InvoiceWatcher> alive(this);
    try {
        if (fetch) {
            // The function is copied: add_slot may replace it while the request runs.
            const AskFn ask = *fetch;
            invoice = co_await ask(base_url_, token_, id);
        }
    } catch (const async::Cancelled&) {
        // The mark is cleared here too, then the cancellation is passed on instead of being
        // counted as a failed request.
        if (alive) {
            polling_.erase(slot);
        }
        throw;
    } catch (const api::ApiError& error) {
        failed = true;
        retry = worth_retrying(error.status());
        if (alive) {
            logger()->debug("счёт {} ({}): запрос не удался ({}): {}", id, slot.toStdString(), error.status(),
                            error.what());
        }
    } catch (const std::exception& error) {
        // retry stays false, so an answer that cannot be understood ends the watching.
        failed = true;
        if (alive) {
            logger()->warn("счёт {} ({}): непонятный ответ: {}", id, slot.toStdString(), error.what());
        }
    }
    if (!alive) {
        co_return;
    }
    // Cleared ahead of every return below, so that the next tick can ask again.
    polling_.erase(slot);
    if (failed) {
        if (!retry) {
            // Gone (404) or refused for good: asking again every few seconds would not change it.
            stop_watching(slot, id);
        }
        co_return;
    }
    if (!invoice) {
        stop_watching(slot, id);
        co_return;
    }
    // An answer without an id is counted under the id that was asked for: asked 41, answered 0,
    // reported 41.
    const std::int64_t reported = invoice_id(*invoice) != 0 ? invoice_id(*invoice) : id;
    if (invoice_paid(*invoice) && !announced_.count({slot, reported})) {
        // Recorded and stopped before the signal, because a directly connected receiver may call
        // back into the watcher, for instance to watch the next invoice.
        announced_.insert({slot, reported});
        stop_watching(slot, id);
        emit paid(slot, *invoice);
        co_return;
    }
    // This also ends an invoice with status "paid" that was announced before, without a second
    // signal.
    if (is_final_status(invoice_status(*invoice))) {
        stop_watching(slot, id);
    }
}

void InvoiceWatcher::discover(const std::optional<QString>& slot)
{
    if (!can_ask() || !state::loop_running()) {
        return;
    }
    const double now = clock_();
    for (const auto& [name, fetch] : slots_) {
        if (slot && *slot != name) {
            continue;
        }
        if (watched_.count(name) || discovering_.count(name)) {
            continue;
        }
        // With a fresh time of 30 seconds and a search at 100, a call at 120 is skipped and one at
        // 130 searches again.
        if (const auto last = discovered_at_.find(name);
            last != discovered_at_.end() && now - last->second < fresh_s_) {
            continue;
        }
        // Stamped at the start, so a search that fails also uses up the fresh time.
        discovered_at_[name] = now;
        discovering_.insert(name);
        async::spawn(this, [this, name = name] { return discover_slot(name); });
    }
}

async::Task<> InvoiceWatcher::discover_slot(QString slot)
{
    const AskFn* fetch = fetch_of(slot);
    std::optional<WatchedInvoice> invoice;
    const QPointer<InvoiceWatcher> alive(this);
    try {
        if (fetch) {
            const AskFn ask = *fetch;
            invoice = co_await ask(base_url_, token_, std::nullopt);
        }
    } catch (const async::Cancelled&) {
        if (alive) {
            discovering_.erase(slot);
        }
        throw;
    } catch (const std::exception& error) {
        // A failed search is only logged; invoice stays empty and nothing is watched.
        if (alive) {
            logger()->debug("поиск счёта ({}) не удался: {}", slot.toStdString(), error.what());
        }
    }
    if (!alive) {
        co_return;
    }
    discovering_.erase(slot);
    // A paid invoice was announced (or was paid before this run); one created meanwhile wins.
    if (invoice && !invoice_paid(*invoice) && invoice_id(*invoice) != 0 && !watched_.count(slot)) {
        start_watching(slot, invoice_id(*invoice));
    }
}

}  // namespace qv::account

namespace qv::account {

// An empty id is passed on as it is, which is how discover_slot() asks without knowing an invoice.
// The read is awaited in this frame because it needs the local client until it is done.
async::Task<std::optional<TopupInvoice>> ask_topup_invoice(QString base_url, QString token,
                                                           std::optional<std::int64_t> id)
{
    WalletApiOptions options;
    options.base_url = std::move(base_url);
    options.token = std::move(token);
    // The client closes when this frame ends, also when the read fails.
    WalletApiClient client(std::move(options));
    co_return co_await client.get_topup_invoice(id);
}

}  // namespace qv::account
