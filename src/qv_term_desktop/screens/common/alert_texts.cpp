/*
 * Turns the codes, text keys and bounds of a screener alert into display text.
 * alert_condition_text() joins three pieces: the metric's label, the condition's label and the
 * threshold picked by the condition code. Both labels go through code_label(), which asks the
 * catalogue only for a fixed list of codes, and threshold numbers go through plain().
 * metric_value_text() stands apart and rounds a measured value itself.
 */
#include "qv_term_desktop/screens/common/alert_texts.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <QStringList>

#include <initializer_list>

namespace qv::screens::common {

namespace {

using i18n::t;
using OptDecimal = std::optional<wire::Decimal>;

const QString DASH = QStringLiteral("—");

QString plain(const OptDecimal& value)
{
    // abs() on a zero drops its sign, so a negative zero is not shown with a minus.
    return value ? text::num(value->is_zero() ? value->abs() : *value) : DASH;
}

QString code_label(const QString& code, const std::optional<QString>& key, const char* prefix,
                   std::initializer_list<const char*> known)
{
    for (const char* k : known) {
        if (code == QLatin1String(k)) {
            return t(QLatin1String(prefix) + code);
        }
    }
    // A key such as "a.b.volume" yields "volume"; a text without a dot is returned whole, and one
    // that ends in a dot gives an empty string.
    const QString source = key && !key->isEmpty() ? *key : code;
    return source.section(QLatin1Char('.'), -1);
}

}  // namespace

QString metric_label(const QString& code, const std::optional<QString>& name_key)
{
    return code_label(code, name_key, "screener.metric.", {"spread_last_price", "spread_bid_ask", "funding_rate_diff"});
}

QString alert_type_label(const QString& code, const std::optional<QString>& name_key)
{
    return code_label(code, name_key, "screener.alert_type.",
                      {"greater_than", "less_than", "in_range", "out_of_range"});
}

QString trigger_text(const QString& condition, const OptDecimal& lower, const OptDecimal& upper)
{
    // A one-sided condition looks at its own bound alone: if that is missing the result is the
    // dash, even when the other bound is set.
    if (condition == QLatin1String("greater_than")) {
        return plain(lower);
    }
    if (condition == QLatin1String("less_than")) {
        return plain(upper);
    }
    // Every other code, unknown ones included, is worded as a range.
    if (lower && upper) {
        return plain(lower) + QChar(u'–') + plain(upper);
    }
    return lower ? plain(lower) : plain(upper);
}

QString alert_condition_text(const QString& metric_code, const std::optional<QString>& metric_key,
                             const QString& condition_code, const std::optional<QString>& condition_key,
                             const OptDecimal& lower, const OptDecimal& upper)
{
    QStringList parts = {metric_label(metric_code, metric_key), alert_type_label(condition_code, condition_key),
                         trigger_text(condition_code, lower, upper)};
    // A null QString compares equal to an empty one, so a label without text leaves no double
    // blank in the joined line.
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

QString metric_value_text(const QString& metric_code, const OptDecimal& value)
{
    if (!value) {
        return DASH;
    }
    const int places = metric_code == QLatin1String("funding_rate_diff") ? 4 : 2;
    // The exponent is the negated number of places. Ties go to the even digit: at two places 0.125
    // becomes 0.12 and 0.135 becomes 0.14.
    wire::Decimal rounded = value->quantize(-places, wire::Rounding::half_even);
    // Rounding can produce a negative zero, as -0.004 does at two places; its sign is dropped
    // here.
    if (rounded.is_zero()) {
        rounded = rounded.abs();
    }
    return QString::fromStdString(rounded.to_plain_string());
}

}  // namespace qv::screens::common
