#pragma once

// The period of an account report: today in the account's time zone, dates typed as DD.MM.YYYY
// (or eight digits), the range of a preset number of days, and the checks of a typed date
// against today and of a range against the account's accounting start. Pure functions; "today"
// is read anew at every call of local_today, so a long-open dialog follows midnight.

#include <QDate>
#include <QPair>
#include <QString>

#include <optional>

namespace qv::text {

// The preset value of "All time".
inline constexpr int ALL_TIME = 0;
// The combo value of "Custom period".
inline constexpr int CUSTOM = -1;
// The earliest date when the account has no accounting start.
inline const QDate ALL_TIME_FLOOR{2020, 1, 1};
inline const QString DATE_FORMAT = QStringLiteral("dd.MM.yyyy");

inline const QString ERR_FORMAT = QStringLiteral("format");
inline const QString ERR_FUTURE = QStringLiteral("future");
inline const QString ERR_BEFORE_START = QStringLiteral("before_start");

// A report's period: a preset (days, 0 for all time) or both dates, never both kinds.
struct PeriodRequest {
    std::optional<int> preset;
    std::optional<QDate> start;
    std::optional<QDate> end;
    friend bool operator==(const PeriodRequest&, const PeriodRequest&) = default;
};

struct DateCheck {
    std::optional<QDate> value;
    QString error;  // empty when the date is good
    friend bool operator==(const DateCheck&, const DateCheck&) = default;
};

struct RangeCheck {
    std::optional<QDate> start;
    std::optional<QDate> end;
    QString error;  // empty when the range is good
    friend bool operator==(const RangeCheck&, const RangeCheck&) = default;
};

// Today in the account's UTC offset (UTC while none is set).
QDate local_today();
// "01.02.2024" or "01022024", blanks around allowed; none for anything else or no such day.
std::optional<QDate> parse_date(const QString& text);
QString format_date(const QDate& date);
// The accounting start, or ALL_TIME_FLOOR without one.
QDate floor_of(const std::optional<QDate>& accounting_start);
// (start, today) for the last `days` days (all time for 0 or fewer), never before the accounting
// start and never after today.
QPair<QDate, QDate> preset_range(int days, const QDate& today,
                                 const std::optional<QDate>& accounting_start = std::nullopt);
DateCheck check_date(const QString& text, const QDate& today);
// The two dates in order, the start raised to the accounting start; "before_start" when the
// range ends before it.
RangeCheck resolve_range(const QDate& first, const QDate& second,
                         const std::optional<QDate>& accounting_start = std::nullopt);

}  // namespace qv::text
