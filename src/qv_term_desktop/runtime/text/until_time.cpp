/*
 * Brings end times arriving as JSON, text or date-times to one optional QDateTime, and formats
 * such a time for display. The JSON overload hands its string to the text overload, so both accept
 * the same forms.
 */
#include "qv_term_desktop/runtime/text/until_time.h"

#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/wire/scalars.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <string_view>

namespace qv::text {

std::optional<QDateTime> parse_until(const nlohmann::ordered_json& value)
{
    // Checked first because get<std::string> throws on another JSON type.
    if (!value.is_string()) {
        return std::nullopt;
    }
    return parse_until(QStringView(QString::fromStdString(value.get<std::string>())));
}

std::optional<QDateTime> parse_until(QStringView text)
{
    // The same reading as every date-time the services send in their records.
    const QByteArray utf8 = text.trimmed().toUtf8();
    return wire::parse_datetime(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::optional<QDateTime> parse_until(const QDateTime& value)
{
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (value.timeSpec() == Qt::LocalTime) {
        // The fields are relabelled as UTC, not converted, so the computer's zone cannot shift
        // them.
        return QDateTime(value.date(), value.time(), Qt::UTC);
    }
    return value;
}

QString until_text(const QDateTime& end)
{
    // An invalid date-time passes through to_user_tz as invalid and gives an empty text.
    return text::to_user_tz(end).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

}  // namespace qv::text
