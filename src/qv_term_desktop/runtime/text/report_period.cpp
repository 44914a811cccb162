/*
 * Reads typed dates and works out the first and last day of a report, both inclusive. Typed text
 * goes through parse_date and then the comparison with today; a pair of dates is ordered and cut
 * at the accounting start. Failures come back as short error codes beside empty dates, so a caller
 * must look at the error before using a date.
 */
#include "qv_term_desktop/runtime/text/report_period.h"

#include "qv_term_desktop/runtime/text/timefmt.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace qv::text {

QDate local_today()
{
    return text::to_user_tz(QDateTime::currentDateTimeUtc()).date();
}

std::optional<QDate> parse_date(const QString& text)
{
    static const QRegularExpression dotted(QStringLiteral(R"(^(\d{2})\.(\d{2})\.(\d{4})$)"));
    static const QRegularExpression digits(QStringLiteral(R"(^(\d{2})(\d{2})(\d{4})$)"));
    const QString plain = text.trimmed();
    QRegularExpressionMatch match = dotted.match(plain);
    if (!match.hasMatch()) match = digits.match(plain);
    if (!match.hasMatch()) return std::nullopt;
    const int year = match.captured(3).toInt();
    // Year 0 does not exist; QDate would read it as a valid "no year".
    if (year < 1) return std::nullopt;
    // The captures run day, month, year while QDate takes year, month, day. The patterns check
    // only digit counts, so 31.02.2024 gets this far and is rejected by isValid.
    const QDate date(year, match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString format_date(const QDate& date)
{
    return date.toString(DATE_FORMAT);
}

QDate floor_of(const std::optional<QDate>& accounting_start)
{
    return accounting_start.value_or(ALL_TIME_FLOOR);
}

QPair<QDate, QDate> preset_range(int days, const QDate& today, const std::optional<QDate>& accounting_start)
{
    QDate start;
    // CUSTOM (-1) also lands here and is treated like all time.
    if (days <= 0) {
        start = floor_of(accounting_start);
    } else {
        start = today.addDays(-days);
        if (accounting_start && *accounting_start > start) start = *accounting_start;
    }
    // An accounting start later than today would turn the range around; the minimum reduces it to
    // today alone.
    return {std::min(start, today), today};
}

DateCheck check_date(const QString& text, const QDate& today)
{
    const std::optional<QDate> date = parse_date(text);
    if (!date) return {std::nullopt, ERR_FORMAT};
    if (*date > today) return {std::nullopt, ERR_FUTURE};
    return {date, {}};
}

RangeCheck resolve_range(const QDate& first, const QDate& second, const std::optional<QDate>& accounting_start)
{
    QDate start = std::min(first, second);
    const QDate end = std::max(first, second);
    if (accounting_start) {
        // Tested before the start is raised: for a range of 1 to 5 March and an accounting start
        // of 10 March, raising first would put the start after the end.
        if (end < *accounting_start) return {std::nullopt, std::nullopt, ERR_BEFORE_START};
        start = std::max(start, *accounting_start);
    }
    return {start, end, {}};
}

}  // namespace qv::text
