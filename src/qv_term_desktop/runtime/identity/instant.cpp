/*
 * Converts between instants and ISO 8601 text. Instant keeps UTC microseconds and the offset
 * apart, so iso_text adds the offset to get the wall-clock time and then prints it behind that
 * time. parse_zoned_time goes the other way but returns a QDateTime, which holds milliseconds, so
 * finer digits do not survive a round trip.
 */
#include "qv_term_desktop/runtime/identity/instant.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <stdexcept>

namespace qv::identity {

Instant Instant::now_utc()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return Instant{std::chrono::duration_cast<std::chrono::microseconds>(now).count(), 0};
}

Instant Instant::from(const QDateTime& when)
{
    Instant at{when.toMSecsSinceEpoch() * 1000, std::nullopt};
    if (when.timeSpec() != Qt::LocalTime) {
        at.offset_s = when.offsetFromUtc();
    }
    return at;
}

QString iso_text(const Instant& at)
{
    if (!at.offset_s) {
        throw std::invalid_argument("момент без часового пояса");
    }
    // The shifted time is formatted as if it were UTC, which keeps Qt from applying an offset of
    // its own.
    const std::int64_t local_us = at.unix_us + static_cast<std::int64_t>(*at.offset_s) * 1000000;
    std::int64_t seconds = local_us / 1000000;
    std::int64_t micro = local_us % 1000000;
    // Division truncates toward zero, so times before 1970 leave a negative remainder. With -1
    // microsecond, seconds is 0 and micro -1; borrowing one second gives -1 and 999999, that is
    // 23:59:59.999999 on the day before.
    if (micro < 0) {
        micro += 1000000;
        seconds -= 1;
    }
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    QString text = wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (micro != 0) {
        text += QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    }
    const int offset = *at.offset_s;
    // Works on the absolute value so that hours and minutes carry no sign: -19800 gives 330
    // minutes and "-05:30".
    const int minutes = std::abs(offset) / 60;
    text += QStringLiteral("%1%2:%3")
                .arg(QChar(offset < 0 ? u'-' : u'+'))
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

std::optional<QDateTime> parse_zoned_time(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,9}))?)?(Z|[+-]\\d{2}:?\\d{2})$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QString fraction = m.captured(7);
    // Pads, then cuts to three digits: "5" becomes 500 ms, and "1239" becomes 123 ms, without
    // rounding.
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    // The pattern checks digits only, so a date such as February 30 is caught here. Second 60 is
    // refused too.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const QTime time(hour, minute, second, ms);
    int offset = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        // Without the colon both spellings have the same layout: "+05:30" and "+0530" give 5 and
        // 30, an offset of 19800 seconds.
        const QString digits = QString(zone).remove(u':');
        const int oh = digits.mid(1, 2).toInt();
        const int om = digits.mid(3, 2).toInt();
        if (oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (oh * 3600 + om * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

}  // namespace qv::identity
