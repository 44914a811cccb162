/*
 * Stateless helpers for the settings form: they check the lots, turn box values into decimals,
 * pick the text key for a restart and complete the time-zone list.
 */
#include "qv_term_desktop/screens/main_window/settings_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <charconv>
#include <cmath>
#include <string>

namespace qv::screens::main_window {

std::optional<QString> lot_error(const QList<wire::Decimal>& lots)
{
    for (qsizetype i = 0; i < lots.size(); ++i) {
        if (lots[i].sign() <= 0) {
            return t(u"settings.lots.err_zero", {{QStringLiteral("n"), qint64(i + 1)}});
        }
    }
    // Runs once the sign check has passed for the whole list, so lots 5, 5, 0 report row 3 as zero
    // and not rows 1 and 2 as equal.
    for (qsizetype i = 0; i < lots.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            if (lots[j] == lots[i]) {
                return t(u"settings.lots.err_dup",
                         {{QStringLiteral("a"), qint64(j + 1)}, {QStringLiteral("b"), qint64(i + 1)}});
            }
        }
    }
    return std::nullopt;
}

wire::Decimal box_decimal(double value)
{
    // Infinity and NaN would print as words instead of digits, so they become 0 before the text
    // step.
    if (!std::isfinite(value)) {
        return wire::Decimal(0);
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Text with an exponent, such as 1e+23, is left as it is.
    if (text.find_first_of(".eE") == std::string::npos) {
        text += ".0";
    }
    return wire::Decimal::from_string(text);
}

std::optional<QString> restart_what(bool language_changed, bool scale_changed)
{
    if (language_changed && scale_changed) {
        return QStringLiteral("settings.restart.what_lang_scale");
    }
    if (scale_changed) {
        return QStringLiteral("settings.restart.what_scale");
    }
    if (language_changed) {
        return QStringLiteral("settings.restart.what_lang");
    }
    return std::nullopt;
}

QList<int> timezone_choices(std::optional<int> current)
{
    QList<int> out(text::TIMEZONES.begin(), text::TIMEZONES.end());
    const int value = current.value_or(0);
    if (out.contains(value)) {
        return out;
    }
    // The search expects offsets from largest to smallest: 120 between 180 and 60 goes in at index
    // 1, and a value below all of them goes to the end.
    qsizetype at = out.size();
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] < value) {
            at = i;
            break;
        }
    }
    out.insert(at, value);
    return out;
}

}  // namespace qv::screens::main_window
