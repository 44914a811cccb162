/*
 * Looks up the instruments behind the bindings' legs through a screener session and keeps the
 * answers, from which links and history legs are read without waiting. A call to resolve collects
 * the keys not yet asked for, sends them as one lookup and calls on_resolved when the answers are
 * stored. Failed lookups put their keys back and hold off further ones for a growing time. Setting
 * a session clears everything and starts a new generation, so late answers for the former one are
 * dropped.
 */
#include "qv_term_desktop/screens/bindings/home_list_links.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/errors.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace qv::screens::bindings {

namespace {

const log::Module logger("qv_term_desktop.screens.bindings.leg_links");

// A steady clock, so that changing the system time neither shortens nor stretches the wait after a
// failure.
qint64 steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool is_web_page(const QString& link)
{
    // Strict parsing refuses malformed links instead of repairing them; http links and those
    // without a host are turned down as well.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

}  // namespace

// The clock can be passed in, for instance to control time in a test; it must count in
// milliseconds, as retry_at_ does.
LegResolver::LegResolver(QObject* parent, std::function<qint64()> monotonic_ms)
    : QObject(parent), clock_(monotonic_ms ? std::move(monotonic_ms) : steady_ms)
{}

void LegResolver::set_session(screener::ScreenerSession* session)
{
    session_ = session;
    resolved_.clear();
    asked_.clear();
    failures_ = 0;
    retry_at_.reset();
    // A lookup still running compares its own number with this one and leaves the new session's
    // state alone.
    ++generation_;
}

void LegResolver::resolve(const std::vector<const BindingListView*>& rows)
{
    if (!session_ || !session_->client()) {
        return;
    }
    if (retry_at_ && clock_() < *retry_at_) {
        return;
    }
    QList<LegKey> keys;
    for (const BindingListView* v : rows) {
        for (const std::optional<LegKey>& key : leg_keys(*v)) {
            // Two bindings may share a leg, so a key is also checked against the batch being
            // built.
            if (key && !asked_.contains(*key) && !keys.contains(*key)) {
                keys.append(*key);
            }
        }
    }
    if (keys.isEmpty()) {
        return;
    }
    for (const LegKey& k : keys) {
        // Marked before the lookup starts, so a redraw in the meantime does not ask again. After a
        // success the keys stay marked, even those that got no answer.
        asked_.insert(k);
    }
    // The session may be destroyed before the task runs; the guarded pointer is then null and the
    // task ends.
    const QPointer<screener::ScreenerSession> session = session_;
    const int generation = generation_;
    async::spawn(this, [this, session, keys, generation]() -> async::Task<> {
        screener::Resolved answers;
        QString failure;
        if (!session) {
            co_return;
        }
        try {
            async::Task<screener::Resolved> lookup = session->instruments(keys);
            answers = co_await std::move(lookup);
        } catch (const async::Cancelled&) {
            // A cancelled task is not a failed lookup and must not reach the handlers below, which
            // would lead to a retry delay.
            throw;
        } catch (const api::ApiError& e) {
            failure = e.detail();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (generation != generation_) {
            co_return;
        }
        if (!failure.isNull()) {
            logger()->warn("the legs' instruments were not received: {}", failure.toStdString());
            for (const LegKey& k : keys) {
                asked_.remove(k);
            }
            // The first failure takes the first delay, the next one the second, and once the list
            // is used up its last entry is repeated.
            const int step = std::min<int>(failures_, int(LOOKUP_BACKOFF_S.size()) - 1);
            ++failures_;
            retry_at_ = clock_() + qint64(LOOKUP_BACKOFF_S[std::size_t(step)]) * 1000;
            co_return;
        }
        failures_ = 0;
        retry_at_.reset();
        for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
            // An answer may hold no instrument; it is stored all the same, and instrument gives
            // null for it as for an unknown key.
            resolved_.insert(it.key(), it.value());
        }
        on_resolved();
    });
}

const screener::LegInstrument* LegResolver::instrument(const std::optional<LegKey>& key) const
{
    if (!key) {
        return nullptr;
    }
    const auto it = resolved_.constFind(*key);
    // The pointer leads into resolved_, so it should be used at once and not kept across a later
    // resolve or set_session.
    return it != resolved_.constEnd() && it->has_value() ? &**it : nullptr;
}

std::optional<QString> LegResolver::link(const BindingListView& view, int leg) const
{
    if (leg < 0 || leg > 1) {
        return std::nullopt;
    }
    const screener::LegInstrument* found = instrument(leg_keys(view)[std::size_t(leg)]);
    if (!found || !found->link_tool || !is_web_page(*found->link_tool)) {
        return std::nullopt;
    }
    return found->link_tool;
}

QList<screener::ScreenerLeg> LegResolver::history_legs(const BindingListView& view) const
{
    QList<screener::ScreenerLeg> out;
    for (const std::optional<LegKey>& key : leg_keys(view)) {
        // Only perp legs take part in the history; a binding without resolved ones gives an empty
        // list.
        if (!key || key->market != u"perp") {
            continue;
        }
        const screener::LegInstrument* found = instrument(key);
        if (!found) {
            continue;
        }
        // Where the instrument lacks an exchange name or a ticker, the leg's own key fills in,
        // with the exchange in capitals.
        out.append({found->exchange_id, found->exchange.value_or(key->exchange.toUpper()),
                    found->ticker.isEmpty() ? key->ticker : found->ticker});
    }
    return out;
}

}  // namespace qv::screens::bindings
