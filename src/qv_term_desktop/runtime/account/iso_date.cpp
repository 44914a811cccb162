/*
 * Reads service dates in two stages, first the text's shape and then the calendar, and turns a
 * missing result into a codec failure.
 */
#include "qv_term_desktop/runtime/account/iso_date.h"

#include <QRegularExpression>

namespace qv::account {

std::optional<QDate> parse_iso_date(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString trimmed = text.trimmed();
    if (!shape.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    // The shape alone admits "2025-02-30", which parses to an invalid date and gives none.
    const QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

void read_iso_date(wire::od::value& v, QDate& out)
{
    const auto date = parse_iso_date(wire::read_text(v));
    if (!date) {
        wire::fail("date", "should be a date (YYYY-MM-DD)");
    }
    out = *date;
}

}  // namespace qv::account
