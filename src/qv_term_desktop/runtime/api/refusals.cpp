/*
 * Builds the text of a refusal from its code and params. Both humanize overloads bring their
 * params into one list of key and value pairs, which humanize_items turns into placeholder values
 * through param_text. It then picks a catalogue template, the most specific key first, and fills
 * it. Every step that cannot finish falls back to the caller's detail.
 */
#include "qv_term_desktop/runtime/api/refusals.h"

#include "qv_term_desktop/runtime/i18n/catalog.h"
#include "qv_term_desktop/runtime/i18n/placeholders.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/until_time.h"

#include <QVariantMap>

#include <stdexcept>

namespace qv::api {

namespace {

using Json = nlohmann::ordered_json;

// Texts lose their JSON quotes; other values are dumped, so true gives "true" and 5 gives "5".
QString scalar_text(const Json& value)
{
    return QString::fromStdString(value.is_string() ? value.get_ref<const std::string&>() : value.dump());
}

// The catalogue text of a key in the current language (English when that is empty), unfilled;
// none when the catalogue lacks the key.
std::optional<QString> lookup(const QString& key)
{
    // Checked before translating, so that a missing key is told apart from a found text and the
    // caller can try a more general one.
    if (!i18n::catalog().find(key)) {
        return std::nullopt;
    }
    return qv::t(key);
}

// Goes from specific to general: code "limit" with reason "daily" tries "refusal.limit.daily",
// then "refusal.limit". A reason the catalogue doesn't know therefore still gets the code's
// general text.
std::optional<QString> pick_template(QStringView code, const std::optional<QString>& reason)
{
    QString base = QString::fromLatin1(REFUSAL_PREFIX.data(), qsizetype(REFUSAL_PREFIX.size()));
    base += code;
    if (reason && !reason->isEmpty()) {
        const QString key = base + u'.' + *reason;
#ifdef _WIN32
        // A text that tells where in the operating system to look has a Windows variant; the
        // plain one names no system.
        if (auto text = lookup(key + QStringLiteral(".windows"))) {
            return text;
        }
#endif
        if (auto text = lookup(key)) {
            return text;
        }
    }
    return lookup(base);
}

using Items = std::vector<std::pair<std::string, Json>>;

QString humanize_items(QStringView code, const Items& items, const QString& detail)
{
    if (code.isEmpty()) {
        return detail;
    }
    std::optional<QString> reason;
    QVariantMap values;
    for (const auto& [key, value] : items) {
        // The reason both selects the template and stays available as a placeholder value. When a
        // key comes twice, the later non-null value wins.
        if (key == "reason" && value.is_string()) {
            reason = QString::fromStdString(value.get_ref<const std::string&>());
        }
        if (auto text = param_text(key, value)) {
            values.insert(QString::fromStdString(key), *text);
        }
    }
    const auto templ = pick_template(code, reason);
    if (!templ) {
        return detail;
    }
    // A template that cannot be filled is given up whole, so no text with open placeholders is
    // shown.
    try {
        return i18n::fill_placeholders(*templ, values);
    } catch (const std::exception&) {
        return detail;
    }
}

}  // namespace

std::optional<QString> param_text(std::string_view key, const Json& value)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    // Lists are handled before the special keys, so an "until" or "exchange" list gets no special
    // form. ["a", 2] gives "a, 2", and a null inside a list is written as "null".
    if (value.is_array()) {
        QStringList parts;
        for (const auto& item : value) {
            parts << scalar_text(item);
        }
        return parts.join(QString::fromLatin1(LIST_SEPARATOR.data(), qsizetype(LIST_SEPARATOR.size())));
    }
    // An "until" that doesn't read as a moment drops out of this branch and is shown as it came.
    if (key == UNTIL_PARAM) {
        if (auto moment = text::parse_until(value)) {
            return text::until_text(*moment);
        }
    } else if (key == EXCHANGE_PARAM && value.is_string()) {
        return scalar_text(value).toUpper();
    }
    return scalar_text(value);
}

QString humanize(QStringView code, const Json& params, const QString& detail)
{
    Items items;
    // Params of another kind leave the list empty; a template without placeholders is still used
    // then.
    if (params.is_object()) {
        for (auto it = params.begin(); it != params.end(); ++it) {
            items.emplace_back(it.key(), it.value());
        }
    }
    return humanize_items(code, items, detail);
}

// Unlike a JSON object, this list may repeat a key; the pairs are passed on in order.
QString humanize(QStringView code, const std::vector<std::pair<QString, Json>>& params, const QString& detail)
{
    Items items;
    items.reserve(params.size());
    for (const auto& [k, v] : params) {
        items.emplace_back(k.toStdString(), v);
    }
    return humanize_items(code, items, detail);
}

}  // namespace qv::api
