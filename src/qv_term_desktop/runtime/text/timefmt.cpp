/*
 * Keeps one UTC offset for the whole process and converts instants into wall-clock readings in it.
 * Setting the offset stores it and then notifies the listeners; conversions read the stored value
 * at each call, so text already shown changes only when its owner converts again. Results carry
 * the Qt::UTC label whatever the offset, so converting one a second time would shift it twice.
 */
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <cstdlib>

namespace qv::text {
namespace {

struct Holder {
    std::optional<int> offset;
    process::Listeners listeners;
};

Holder& holder()
{
    static Holder h;
    return h;
}

// The date and time fields of a date-time as a zone-less reading.
QDateTime wall_clock(const QDateTime& value)
{
    return QDateTime(value.date(), value.time(), Qt::UTC);
}

}  // namespace

void set_user_timezone(std::optional<int> minutes)
{
    // Out-of-range values become "unset" before the comparison below, so passing 900 while no
    // offset is set counts as no change and calls nobody.
    if (minutes && (*minutes < MIN_OFFSET || *minutes > MAX_OFFSET)) {
        minutes.reset();
    }
    Holder& h = holder();
    if (minutes == h.offset) {
        return;
    }
    // Stored before notifying, so a listener that calls user_timezone or to_user_tz already gets
    // the new offset.
    h.offset = minutes;
    h.listeners.notify();
}

std::optional<int> user_timezone()
{
    return holder().offset;
}

process::Listeners::Unsubscribe subscribe(process::Listeners::Listener listener, const QObject* bound)
{
    return holder().listeners.subscribe(std::move(listener), bound);
}

void reset()
{
    holder().offset.reset();
    holder().listeners.clear();
}

QString zone_label(std::optional<int> minutes)
{
    if (!minutes || *minutes == 0) {
        return QStringLiteral("UTC");
    }
    // Hours and minutes are split from the magnitude, since the remainder of a negative number
    // would be negative: -330 gives 5 and 30, and the sign is written separately.
    const int magnitude = std::abs(*minutes);
    QString label = QStringLiteral("UTC");
    label += *minutes > 0 ? QChar(u'+') : QChar(u'\u2212');
    label += QString::number(magnitude / 60);
    if (magnitude % 60 != 0) {
        label += u':';
        label += QString::number(magnitude % 60).rightJustified(2, u'0');
    }
    return label;
}

QDateTime to_user_tz(const QDateTime& value)
{
    if (!value.isValid()) {
        return {};
    }
    const std::optional<int> offset = holder().offset;
    if (!offset) {
        return wall_clock(value);
    }
    const QDateTime instant = value.timeSpec() == Qt::LocalTime ? wall_clock(value) : value;
    // Qt takes the offset in seconds: with 330 minutes, 10:00 UTC becomes 15:30, and wall_clock
    // then drops the offset but keeps those fields.
    return wall_clock(instant.toOffsetFromUtc(*offset * 60));
}

QDateTime from_ms(qint64 ms)
{
    return to_user_tz(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

process::Listeners::Unsubscribe watch_timezone(QObject* owner, process::Listeners::Listener apply)
{
    return process::follow(
        owner, [](process::Listeners::Listener listener) { return subscribe(std::move(listener)); }, std::move(apply),
        false);
}

}  // namespace qv::text
