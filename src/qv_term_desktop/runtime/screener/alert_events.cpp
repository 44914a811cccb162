/*
 * Polls for alert events on a timer and emits fired() with the new ones. Each tick starts at most
 * one poll() coroutine, guarded by busy_, which asks from cursor_ onward and stores the cursor it
 * gets back. generation_ changes with each effective start, so a reply that outlived a stop and
 * restart is dropped.
 */
#include "qv_term_desktop/runtime/screener/alert_events.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace qv::screener {

namespace {

const qv::log::Module logger("qv_term_desktop.screener.events");

}  // namespace

AlertEventsWatcher::AlertEventsWatcher(std::shared_ptr<ScreenerApiClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client)), timer_(new QTimer(this))
{
    timer_->setInterval(DEFAULT_POLL_S * 1000);
    connect(timer_, &QTimer::timeout, this, &AlertEventsWatcher::tick);
}

bool AlertEventsWatcher::running() const
{
    return timer_->isActive();
}

int AlertEventsWatcher::period_ms() const
{
    return timer_->interval();
}

void AlertEventsWatcher::start()
{
    if (timer_->isActive()) {
        return;
    }
    ++generation_;
    timer_->start();
    // The timer first fires after a full period, so the first poll is made by hand.
    tick();
}

void AlertEventsWatcher::stop()
{
    timer_->stop();
    // Without a cursor the first reply after a restart only sets the position again.
    cursor_.reset();
}

void AlertEventsWatcher::tick()
{
    if (busy_ || !timer_->isActive() || !client_) {
        return;
    }
    busy_ = true;
    const int generation = generation_;
    async::spawn(this, [this, generation]() -> async::Task<> { co_await poll(generation); });
}

async::Task<> AlertEventsWatcher::poll(int generation)
{
    const std::shared_ptr<ScreenerApiClient> client = client_;
    // The watcher may be destroyed during the await, so no member may be touched afterwards until
    // this pointer has been tested.
    const QPointer<AlertEventsWatcher> alive(this);
    std::optional<AlertEventsResult> reply;
    bool ended = false;
    try {
        async::Task<AlertEventsResult> ask = client->alert_events(cursor_);
        reply = co_await std::move(ask);
    } catch (const ScreenerApiError& e) {
        logger()->debug("alert events refused: {} {}", e.status(), e.code().toStdString());
        // These two codes end the polling; after other failures the timer simply tries again.
        ended = e.code() == QLatin1String(CODE_UNAUTHORIZED) || e.code() == QLatin1String(CODE_NOT_FOUND);
    } catch (const api::ApiError& e) {
        logger()->debug("alert events not reached: {}", e.detail().toStdString());
    } catch (const async::Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        logger()->debug("alert events unreadable: {}", e.what());
    }
    if (!alive) {
        throw async::Cancelled();
    }
    // Cleared before the generation test, because an outdated poll would otherwise block those of
    // the new run.
    busy_ = false;
    // A poll that began before a stop speaks for a time that is over.
    if (generation != generation_ || !timer_->isActive()) {
        co_return;
    }
    if (ended) {
        stop();
        co_return;
    }
    if (!reply) {
        co_return;
    }
    if (reply->poll_seconds > 0) {
        // A reply of 100000 s is cut to 86400 s, and the resulting 86,400,000 ms still fits an
        // int.
        const int period =
            int(std::max<std::int64_t>(MIN_POLL_S, std::min<std::int64_t>(reply->poll_seconds, 86400))) * 1000;
        // Setting the interval restarts a running timer, so an unchanged period is left alone.
        if (period != timer_->interval()) {
            timer_->setInterval(period);
        }
    }
    const bool primed = cursor_.has_value();
    cursor_ = reply->cursor;
    // Events in the reply to a poll without a cursor are not announced.
    if (primed && !reply->events.isEmpty()) {
        emit fired(reply->events);
    }
}

}  // namespace qv::screener
