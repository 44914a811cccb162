/*
 * Turns alert and blacklist records into the strings of their table rows, and builds an alert's
 * pair identity and trigger map. No state is kept, but the texts take the language, palette and
 * time offset in force at the call, so cells made earlier do not follow a later change. Legs go by
 * position: index 0 is the MAX side and index 1 the MIN side, and either may be missing. The row
 * functions put the smaller cell functions together in the order in which the column functions
 * name the headers.
 */
#include "qv_term_desktop/screens/screener/screener_texts.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/screener/screener_cells.h"

#include <QVariantMap>

#include <algorithm>
#include <array>

namespace qv::screens::screener {
namespace {

using OptDecimal = std::optional<wire::Decimal>;

// Null when the alert has no leg at that index. The pointer is borrowed from the alert and must
// not outlive it; a negative index is not caught.
const qv::screener::AlertLeg* leg_at(const Alert& alert, qsizetype i)
{
    return i < alert.legs.size() ? &alert.legs[i] : nullptr;
}

QString leg_text(const qv::screener::AlertLeg& leg)
{
    // The colon stays when the exchange is missing: ticker ABC alone gives ":ABC".
    return leg.exchange.value_or(QString()) + QLatin1Char(':') + leg.ticker;
}

}  // namespace

QString cell_time(const std::optional<QDateTime>& moment)
{
    // A filled optional can still hold an invalid QDateTime, so both are tested before the
    // conversion.
    if (!moment || !moment->isValid()) {
        return DASH;
    }
    return text::to_user_tz(*moment).toString(QStringLiteral("dd.MM HH:mm"));
}

QString clock_time(const std::optional<QDateTime>& moment)
{
    if (!moment || !moment->isValid()) {
        return DASH;
    }
    return text::to_user_tz(*moment).toString(QStringLiteral("HH:mm:ss"));
}

// Gives two parts, or three when the alert is kept after it is done. The expiry date is looked at
// only for an active alert, so an inactive one reads as inactive even if it has a date.
QStringList alert_status_parts(const Alert& alert)
{
    QStringList parts;
    if (alert.is_active && alert.expires_at && alert.expires_at->isValid()) {
        parts << t(u"screener.alert.active_until",
                   {{QStringLiteral("date"), text::to_user_tz(*alert.expires_at).toString(QStringLiteral("dd.MM"))}});
    } else if (alert.is_active) {
        parts << t(u"screener.alert.active");
    } else {
        parts << t(u"screener.alert.inactive");
    }
    if (alert.is_repeat) {
        // The translated period is followed by count and limit: 2 repeats out of 5 add " 2/5".
        // Missing numbers are shown as 0.
        parts << t(u"screener.alert.repeat",
                   {{QStringLiteral("n"), qlonglong(alert.repeat_period_minutes.value_or(0))}}) +
                     QLatin1Char(' ') + QString::number(alert.repeat_count.value_or(0)) + QLatin1Char('/') +
                     QString::number(alert.repeat_limit.value_or(0));
    } else {
        parts << t(u"screener.alert.once");
    }
    if (alert.keep_after_done) {
        parts << t(u"screener.alert.keep");
    }
    return parts;
}

QString alert_cell(const Alert& alert)
{
    const QString condition = common::alert_condition_text(alert.metric.code.value_or(QString()), alert.metric.name_key,
                                                           alert.type.code.value_or(QString()), alert.type.name_key,
                                                           alert.trigger.lower, alert.trigger.upper);
    // The cell has two lines: the condition, then the status parts joined by dots.
    return condition + QLatin1Char('\n') + alert_status_parts(alert).join(QStringLiteral(" · "));
}

QString alert_current_cell(const Alert& alert)
{
    return common::metric_value_text(alert.metric.code.value_or(QString()), alert.current_value);
}

// alert_table_cells fills its cells by position, so a column moved or added here must be moved or
// added there too.
QStringList alert_cols()
{
    return {t(u"screener.col.action"),
            t(u"screener.alerts.col.alert"),
            t(u"screener.alerts.col.current"),
            t(u"screener.col.processor"),
            t(u"common.binding"),
            t(u"screener.alerts.col.mode"),
            t(u"screener.alerts.col.created")};
}

// The order must match blacklist_cells.
QStringList blacklist_cols()
{
    return {t(u"screener.blacklist.col.market"), t(u"screener.blacklist.col.instrument"),
            t(u"screener.blacklist.col.added")};
}

// Returns two lines whatever the alert holds, and alert_binding_cell relies on it by indexing 0
// and 1 without a check. A missing leg keeps its plain role and colour, with an empty exchange
// code and a dash.
QList<text::LegLine> alert_leg_lines(const Alert& alert, const ExchangeCodes& codes)
{
    const design::Palette& p = design::colors();
    auto line = [&](qsizetype i, const QString& role, const QString& color) {
        const qv::screener::AlertLeg* leg = leg_at(alert, i);
        if (!leg) {
            return text::LegLine{role, color, QString(), DASH};
        }
        // An exchange id that `codes` does not hold gives an empty code, while the leg's own text
        // is still shown.
        return text::LegLine{role + QLatin1Char(' ') + text::market_short(leg->market_kind), color,
                             codes.value(leg->exchange_id), leg_text(*leg)};
    };
    return {line(0, t(u"screener.alerts.leg_a"), p.loss), line(1, t(u"screener.alerts.leg_b"), p.profit)};
}

QString alert_binding_cell(const Alert& alert, const ExchangeCodes& codes)
{
    const QList<text::LegLine> lines = alert_leg_lines(alert, codes);
    return lines[0].role + QLatin1Char(' ') + lines[0].label + QLatin1Char('\n') + lines[1].role + QLatin1Char(' ') +
           lines[1].label;
}

QStringList alert_table_cells(const Alert& alert, const ExchangeCodes& codes)
{
    // The processor is shown by name, by code when the name is missing or empty, and by a dash
    // when both are.
    QString processor = alert.processor.name.value_or(QString());
    if (processor.isEmpty()) {
        processor = alert.processor.code.value_or(QString());
    }
    return {QString(),
            alert_cell(alert),
            alert_current_cell(alert),
            processor.isEmpty() ? DASH : processor,
            alert_binding_cell(alert, codes),
            mode_label(alert.mode),
            cell_time(alert.created_at)};
}

QString alert_legs_label(const Alert& alert)
{
    QStringList parts;
    // At most two legs are shown: a third is left out, and a single leg appears without the slash.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, alert.legs.size()); ++i) {
        parts << leg_text(alert.legs[i]);
    }
    return parts.isEmpty() ? DASH : parts.join(QStringLiteral(" / "));
}

// A missing leg leaves its side as Identity initialises it, so an alert with one leg fills just
// the MAX fields and the processor.
qv::screener::Identity alert_identity(const Alert& alert)
{
    qv::screener::Identity id;
    id.processor_id = alert.processor.id;
    if (const auto* max = leg_at(alert, 0)) {
        id.ticker_max = max->ticker;
        id.exchange_id_max = max->exchange_id;
    }
    if (const auto* min = leg_at(alert, 1)) {
        id.ticker_min = min->ticker;
        id.exchange_id_min = min->exchange_id;
    }
    return id;
}

// The processor is left out, so the same pair under two processors gives equal tuples. The sides
// are ordered: swapping MAX and MIN gives a different tuple.
std::tuple<std::int64_t, QString, std::int64_t, QString> identity_pair(const qv::screener::Identity& identity)
{
    return {identity.exchange_id_max, identity.ticker_max, identity.exchange_id_min, identity.ticker_min};
}

std::optional<qv::screener::TriggerMap> trigger_body(bool range, const OptDecimal& value, OptDecimal lower,
                                                     OptDecimal upper)
{
    // Bounds entered the wrong way round are swapped: lower 5 and upper 2 become lower 2 and upper
    // 5. They are by-value parameters, so the caller's own numbers stay as they were. A range
    // ignores `value`, and a single trigger ignores the bounds.
    if (range) {
        if (!lower || !upper) {
            return std::nullopt;
        }
        if (*upper < *lower) {
            std::swap(lower, upper);
        }
        return qv::screener::TriggerMap{{QStringLiteral("lower"), *lower}, {QStringLiteral("upper"), *upper}};
    }
    if (!value) {
        return std::nullopt;
    }
    return qv::screener::TriggerMap{{QStringLiteral("value"), *value}};
}

QStringList blacklist_cells(const qv::screener::BlacklistItem& item)
{
    return {text::market_short(item.market_kind), item.display.isEmpty() ? DASH : item.display,
            cell_time(item.created_at)};
}

QString blacklist_leg_label(const qv::screener::Leg& leg)
{
    return leg_label(leg) + QStringLiteral(" (") + text::market_short(leg.market_kind) + QLatin1Char(')');
}

// The largest of the three wins: 5 requested with a minimum of 10 gives 10, and 0 with 0 gives 1,
// so the interval is at least one second.
std::int64_t effective_refresh_seconds(std::int64_t requested, std::int64_t minimum)
{
    return std::max({requested, minimum, std::int64_t(1)});
}

}  // namespace qv::screens::screener
