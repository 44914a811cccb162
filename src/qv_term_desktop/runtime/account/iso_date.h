#pragma once

// Calendar dates as the account service sends them: ISO "yyyy-MM-dd" text.

#include "qv_term_desktop/wire/codec.h"

#include <QDate>
#include <QString>

#include <optional>

namespace qv::account {

// "2025-03-01" → that date; anything else (also a date-time) gives none.
std::optional<QDate> parse_iso_date(const QString& text);

void read_iso_date(wire::od::value& v, QDate& out);

}  // namespace qv::account

template <>
struct qv::wire::Codec<QDate> {
    static void read(od::value& v, QDate& out, unsigned) { qv::account::read_iso_date(v, out); }
    static Json write(const QDate& v) { return v.toString(Qt::ISODate).toStdString(); }
    static void print(const QDate& v, std::string& out) { append_quoted(out, v.toString(Qt::ISODate).toStdString()); }
    static void check(const QDate&, const Constraint&) {}
};
