/*
 * Holds the end time of the account freeze for the whole process and tells listeners when it
 * changes or passes. set_until() may move the time either way, note_refusal() only later; both end
 * in store(), which counts the change, arms the timer and notifies. Expiry is never written down:
 * until() compares the held end with the clock on each read, and the timer only wakes the
 * listeners. install_freeze_hook() feeds refusals of the REST client in through note_frozen().
 */
#include "qv_term_desktop/runtime/state/freeze.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/wire/scalars.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>

#include <string_view>

namespace qv::state {
namespace {

const qv::log::Module logger("qv_term_desktop.account_security.freeze");

QDateTime system_utc_now()
{
    return QDateTime::currentDateTimeUtc();
}

}  // namespace

FreezeState::FreezeState() : clock_(system_utc_now)
{}

FreezeState::~FreezeState()
{
    // The application object owns the timer and may have deleted it already; the QPointer is then
    // null and the delete does nothing. Otherwise the timer must go here, because its handler uses
    // this object.
    delete timer_.data();
}

QDateTime FreezeState::now() const
{
    return clock_();
}

std::optional<QDateTime> FreezeState::until() const
{
    if (end_ && *end_ > now()) {
        return end_;
    }
    return std::nullopt;
}

bool FreezeState::frozen() const
{
    return until().has_value();
}

std::optional<double> FreezeState::left_s() const
{
    const auto end = until();
    if (!end) {
        return std::nullopt;
    }
    return double(now().msecsTo(*end)) / 1000.0;
}

void FreezeState::set_until(const std::optional<QDateTime>& end, std::optional<std::uint64_t> since)
{
    // With since 3 and stamp_ 4 the end changed while the request ran, so the answer is dropped.
    // Without since the check is skipped.
    if (since && *since != stamp_) {
        logger()->debug("заморозка: ответ старше последнего изменения пропущен");
        return;
    }
    const std::optional<QDateTime> parsed = end ? parse_until(*end) : std::nullopt;
    // An equal end leaves the stamp alone, so answers still under way stay valid and listeners are
    // not called for nothing.
    if (parsed == end_) {
        return;
    }
    store(parsed);
}

void FreezeState::set_until(const QString& iso, std::optional<std::uint64_t> since)
{
    // Unreadable text counts as no end time, as the summary's null does.
    const auto parsed = parse_until(QStringView(iso));
    set_until(parsed, since);
}

void FreezeState::note_refusal(const nlohmann::ordered_json& params)
{
    if (!params.is_object()) {
        return;
    }
    const auto found = params.find("until");
    if (found == params.end()) {
        return;
    }
    const auto parsed = parse_until(*found);
    // With 12:00 held, 11:00 and a repeated 12:00 are ignored and 12:30 is stored. Unreadable text
    // keeps the held end.
    if (!parsed || (end_ && *parsed <= *end_)) {
        return;
    }
    store(parsed);
}

void FreezeState::store(const std::optional<QDateTime>& end)
{
    end_ = end;
    // Counted before the listeners run, so a request that a listener starts takes the new stamp.
    ++stamp_;
    if (end_) {
        logger()->info("аккаунт заморожен до {}", end_->toString(Qt::ISODateWithMs).toStdString());
    } else {
        logger()->info("заморозки аккаунта нет");
    }
    arm();
    listeners_.notify();
}

void FreezeState::arm()
{
    // The longest single wait; a later end is reached by waiting again.
    constexpr qint64 LONGEST_MS = 24LL * 3600 * 1000;
    // Stopped first, so that a cleared or past end leaves no old wait running.
    if (timer_) {
        timer_->stop();
    }
    const auto end = until();
    if (!end || !QCoreApplication::instance()) {
        return;
    }
    if (!timer_) {
        timer_ = new QTimer(QCoreApplication::instance());
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, [this] {
            // Still frozen here means that the wait was cut at the longest span. An end 30 hours
            // away takes one wait of 24 hours and a second of about 6.
            if (until()) {
                arm();
                return;
            }
            listeners_.notify();
        });
    }
    // One millisecond past the end, so that until() reads it as over.
    const qint64 left = std::clamp<qint64>(now().msecsTo(*end) + 1, 0, LONGEST_MS);
    // The cast cannot overflow: the cap is 86,400,000 ms, well within a 32-bit int.
    timer_->start(int(left));
}

void FreezeState::refresh()
{
    listeners_.notify();
}

process::Listeners::Unsubscribe FreezeState::subscribe(process::Listeners::Listener listener, const QObject* bound)
{
    return listeners_.subscribe(std::move(listener), bound);
}

void FreezeState::reset()
{
    if (timer_) {
        timer_->stop();
    }
    end_.reset();
    // Answers requested before the reset carry an older stamp, so set_until() drops them.
    ++stamp_;
    listeners_.clear();
}

void FreezeState::set_clock(Clock clock)
{
    // An empty clock selects the system one, since calling an empty std::function throws.
    clock_ = clock ? std::move(clock) : Clock(system_utc_now);
}

FreezeState& freeze_state()
{
    static FreezeState state;
    return state;
}

bool note_frozen(QStringView code, const nlohmann::ordered_json& params)
{
    if (code != QLatin1String(CODE_ACCOUNT_FROZEN.data(), qsizetype(CODE_ACCOUNT_FROZEN.size()))) {
        return false;
    }
    freeze_state().note_refusal(params);
    return true;
}

std::optional<QString> frozen_hint()
{
    const auto end = freeze_state().until();
    if (!end) {
        return std::nullopt;
    }
    return t(u"freeze.locked_hint", {{QStringLiteral("time"), until_text(*end)}});
}

process::Listeners::Unsubscribe watch_freeze(QObject* owner, process::Listeners::Listener apply)
{
    return process::follow(
        owner, [](process::Listeners::Listener listener) { return freeze_state().subscribe(std::move(listener)); },
        std::move(apply), true);
}

void install_freeze_hook()
{
    api::set_refusal_hook([](QStringView code, const nlohmann::ordered_json& params) { note_frozen(code, params); });
}

}  // namespace qv::state
