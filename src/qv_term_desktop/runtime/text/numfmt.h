#pragma once

#include "qv_term_desktop/wire/decimal.h"

#include <QString>
#include <QStringView>

#include <optional>

// Display text of the service's decimals: fixed-point, never an exponent, exact on every digit.
namespace qv::text {

// The thousands separator.
inline constexpr char16_t NBSP = u'\u00A0';

// One leg line of a table cell, as the leg-lines cells draw it.
struct LegLine {
    QString role;      // the role caption, e.g. the role word followed by "Perp" or "Spot"
    QString color;     // the role's colour, "#rrggbb"
    QString exchange;  // the exchange whose logo is drawn, or empty
    QString label;     // the instrument label, or "—" for a missing leg

    friend bool operator==(const LegLine&, const LegLine&) = default;
};

// Fixed-point text with every digit, then trailing zeros and a trailing point removed when the
// text has a point: 1.500 -> "1.5", 2E+2 -> "200", -0.0 -> "-0", 100 -> "100".
QString num(const Decimal& value);
// Rounded half to even to 4 decimal places, as num: 2.00015 -> "2.0002".
QString quote(const Decimal& value);
// The whole part grouped by threes with NBSP; with `places`, exactly that many decimals rounded
// half to even (trailing zeros kept), else the num text: -1234.5 with 2 -> "-1 234.50".
QString grouped(const Decimal& value, std::optional<int> places = std::nullopt);
// num of the value, or the dash for none.
QString lot(const std::optional<Decimal>& value, QStringView dash = u"—");
// "Perp" for "perp", "Spot" for "spot", any other code unchanged.
QString market_short(const QString& market);

}  // namespace qv::text
