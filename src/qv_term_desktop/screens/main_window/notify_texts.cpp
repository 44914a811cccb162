/*
 * Picks the account alerts that are new since the last frame and words alerts as title and body
 * pairs through catalogue keys. Nothing is kept between calls: select_new_alerts returns the
 * cursor and primed flag that the caller passes into the next call. It doesn't consult the
 * switches, which alert_enabled tests separately. The locked variants read at most the kind of an
 * alert, so names, prices and assets never reach their text. In the switches over AlertKind,
 * liq_near breaks out to the return below, which also serves a value without a case.
 */
#include "qv_term_desktop/screens/main_window/notify_texts.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/runtime/trading/delisting.h"
#include "qv_term_desktop/screens/common/alert_texts.h"
#include "qv_term_desktop/wire/enums.h"

#include <QStringList>

#include <algorithm>

namespace qv::screens::main_window {

namespace {

using contracts::AlertEvent;
using contracts::AlertKind;

const QString DASH = QStringLiteral("—");

// Rounds to two decimals with ties going to the even digit, so 0.125 reads 0.12 and 0.135 reads
// 0.14. An absent value gives the dash, and no percent sign is added here.
QString pct(const std::optional<wire::Decimal>& value)
{
    if (!value) {
        return DASH;
    }
    return QString::fromStdString(value->quantize(-2, wire::Rounding::half_even).to_plain_string());
}

QString plain(const std::optional<wire::Decimal>& value)
{
    return value ? text::num(*value) : DASH;
}

// Unlike or_dash, an absent code gives an empty string, so the placeholder it fills vanishes from
// the sentence.
QString upper_or_empty(const std::optional<QString>& code)
{
    return code ? code->toUpper() : QString();
}

QString or_dash(const std::optional<QString>& text)
{
    return text ? *text : DASH;
}

// Joins the prefix and the enum's wire text into a catalogue key, so the prefix must end in its
// dot and each wire text needs an entry under it. An absent field is worded as the fallback value,
// not as a dash.
template <class E>
QString word(const char* prefix, const std::optional<E>& value, E fallback)
{
    // The text is passed on with its explicit size, so it needs no terminating null.
    const auto text = wire::enum_text(value.value_or(fallback));
    return t(QString::fromLatin1(prefix) + QString::fromUtf8(text.data(), qsizetype(text.size())));
}

// Returns only the key; locked_alert_toast does the lookup. A kind added without a case here would
// get the liquidation title.
QString locked_title_key(AlertKind kind)
{
    switch (kind) {
    case AlertKind::level:
        return QStringLiteral("notify.locked.level");
    case AlertKind::liq_done:
        return QStringLiteral("notify.locked.liq_done");
    case AlertKind::commission_low:
        return QStringLiteral("notify.locked.commission");
    case AlertKind::delisted:
        return QStringLiteral("notify.locked.delisted");
    case AlertKind::liq_near:
        break;
    }
    return QStringLiteral("notify.locked.liq");
}

}  // namespace

// Example: unprimed with cursor 100, a frame stamped 90 and 120 selects nothing and returns cursor
// 120. The next frame with 120 and 130 then selects only 130, because an alert stamped exactly at
// the cursor counts as seen.
AlertSelection select_new_alerts(const QList<AlertEvent>& alerts, std::int64_t cursor, bool primed)
{
    AlertSelection out;
    // Set even when the first frame is empty, so the alerts of the second frame are already
    // compared with the cursor instead of being taken as history.
    out.primed = true;
    out.cursor = cursor;
    if (!primed) {
        for (const AlertEvent& alert : alerts) {
            out.cursor = std::max(out.cursor, alert.ts_ms);
        }
        if (alerts.isEmpty()) {
            out.cursor = cursor;
        }
        return out;
    }
    for (const AlertEvent& alert : alerts) {
        // The test uses the cursor passed in, not out.cursor, which rises during the loop. With
        // cursor 100 and alerts ordered 130, 120, both are selected; testing against out.cursor
        // would lose the 120.
        if (alert.ts_ms > cursor) {
            out.alerts.append(alert);
            out.cursor = std::max(out.cursor, alert.ts_ms);
        }
    }
    return out;
}

// Only the kind decides. A new kind needs its own case, or it silently follows the liq switch.
bool alert_enabled(const AlertEvent& alert, const AlertSwitches& switches)
{
    switch (alert.kind) {
    case AlertKind::level:
        return switches.level;
    case AlertKind::liq_done:
        return switches.liq_done;
    case AlertKind::commission_low:
        return switches.commission;
    case AlertKind::delisted:
        return true;
    case AlertKind::liq_near:
        break;
    }
    return switches.liq;
}

// Absent optional fields never stop a toast: numbers and assets become a dash, an exchange becomes
// empty, and enum words take the fallback given here. The placeholder names must match those in
// the catalogue texts.
Toast format_alert_toast(const AlertEvent& alert)
{
    const QString name = alert.binding_name;
    switch (alert.kind) {
    case AlertKind::level:
        return {t(u"notify.level.title"),
                t(u"notify.level.body",
                  {{QStringLiteral("name"), name},
                   {QStringLiteral("direction"),
                    word("notify.direction.", alert.direction, contracts::ArbDirection::convergence)},
                   {QStringLiteral("side"), word("notify.side.", alert.side, contracts::LevelSide::entry)},
                   {QStringLiteral("crossing"), word("notify.crossing.", alert.crossing, contracts::Crossing::up)},
                   {QStringLiteral("spread"), pct(alert.spread_pct)}})};
    case AlertKind::liq_done:
        return {t(u"notify.liq_done.title"),
                t(u"notify.liq_done.body", {{QStringLiteral("name"), name},
                                            {QStringLiteral("exchange"), upper_or_empty(alert.exchange)},
                                            {QStringLiteral("asset"), or_dash(alert.asset)}})};
    case AlertKind::commission_low:
        return {t(u"notify.commission.title", {{QStringLiteral("qty"), plain(alert.threshold_usd)}}),
                t(u"notify.commission.body")};
    case AlertKind::delisted:
        // The asset fills the symbol placeholder, so this case shares its catalogue text with
        // format_delisted_toast, which takes the symbol from the leg.
        return {t(u"notify.delisted.title"),
                t(u"notify.delisted.body", {{QStringLiteral("name"), name},
                                            {QStringLiteral("exchange"), upper_or_empty(alert.exchange)},
                                            {QStringLiteral("symbol"), or_dash(alert.asset)}})};
    case AlertKind::liq_near:
        break;
    }
    return {t(u"notify.liq.title"), t(u"notify.liq.body", {{QStringLiteral("name"), name},
                                                           {QStringLiteral("exchange"), upper_or_empty(alert.exchange)},
                                                           {QStringLiteral("asset"), or_dash(alert.asset)},
                                                           {QStringLiteral("last"), plain(alert.last_price)},
                                                           {QStringLiteral("price"), plain(alert.liq_price)},
                                                           {QStringLiteral("dist"), pct(alert.distance_pct)}})};
}

// Without a delisted leg this still returns a toast, with dashes for exchange and symbol, so the
// caller has to decide beforehand whether one is due.
Toast format_delisted_toast(const contracts::BindingListView& binding)
{
    const auto leg = trading::first_delisted(binding);
    return {t(u"notify.delisted.title"),
            t(u"notify.delisted.body", {{QStringLiteral("name"), binding.name},
                                        {QStringLiteral("exchange"), leg ? leg->exchange.toUpper() : DASH},
                                        {QStringLiteral("symbol"), leg ? leg->symbol : DASH}})};
}

Toast locked_alert_toast(const AlertEvent& alert)
{
    return {t(locked_title_key(alert.kind)), t(u"notify.locked.body")};
}

// Gives the same toast as locked_alert_toast does for the delisted kind; keep the key in step with
// locked_title_key.
Toast locked_delisted_toast()
{
    return {t(u"notify.locked.delisted"), t(u"notify.locked.body")};
}

Toast format_screener_toast(const ScreenerAlert& alert)
{
    QStringList legs;
    // Only the first two legs are named. Legs x:BTC, y:BTC and z:BTC read "x:BTC / y:BTC", and a
    // leg without an exchange keeps its colon, as in ":BTC".
    for (qsizetype i = 0; i < alert.legs.size() && i < 2; ++i) {
        const ScreenerLeg& leg = alert.legs[i];
        legs.append(leg.exchange.value_or(QString()) + QLatin1Char(':') + leg.ticker);
    }
    const QString pair = legs.isEmpty() ? DASH : legs.join(QStringLiteral(" / "));
    QString body = t(u"notify.screener.body",
                     {{QStringLiteral("pair"), pair},
                      {QStringLiteral("condition"),
                       common::alert_condition_text(alert.metric.code.value_or(QString()), alert.metric.name_key,
                                                    alert.type.code.value_or(QString()), alert.type.name_key,
                                                    alert.lower, alert.upper)},
                      {QStringLiteral("value"),
                       common::metric_value_text(alert.metric.code.value_or(QString()), alert.current_value)}});
    // The repeat count goes on a line of its own below the condition and value.
    if (alert.is_repeat) {
        body +=
            QLatin1Char('\n') + t(u"notify.screener.repeat", {{QStringLiteral("n"), qint64(alert.repeat_count)},
                                                              {QStringLiteral("limit"), qint64(alert.repeat_limit)}});
    }
    return {t(u"notify.screener.title"), body};
}

QList<Toast> screener_toasts(const QList<ScreenerAlert>& batch, int cap, bool locked)
{
    QList<Toast> out;
    // Tested before the lock, since otherwise an empty batch would raise a generic toast on a
    // locked screen.
    if (batch.isEmpty()) {
        return out;
    }
    if (locked) {
        out.append({t(u"notify.locked.screener"), t(u"notify.locked.body")});
        return out;
    }
    // The clamp turns a negative cap into 0 and limits a large one to the batch size, so the start
    // index below stays in range. With cap 3 and five alerts, indexes 2 to 4 are shown and rest is
    // 2.
    const qsizetype shown = std::clamp<qsizetype>(cap, 0, batch.size());
    for (qsizetype i = batch.size() - shown; i < batch.size(); ++i) {
        out.append(format_screener_toast(batch[i]));
    }
    const qsizetype rest = batch.size() - shown;
    // The summary comes on top of the cap, so a batch can yield cap + 1 toasts; with cap 0 it is
    // the only one.
    if (rest > 0) {
        out.append({t(u"notify.screener.title"), t(u"notify.screener.more", qint64(rest))});
    }
    return out;
}

}  // namespace qv::screens::main_window
