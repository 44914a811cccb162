#pragma once

// The user's text of a refusal code of the service: the catalogue text under "refusal.<code>"
// (or "refusal.<code>.<reason>", in Windows builds "refusal.<code>.<reason>.windows" first where
// there is one), filled with the refusal's params.

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::api {

inline constexpr std::string_view REFUSAL_PREFIX = "refusal.";
inline constexpr std::string_view LIST_SEPARATOR = ", ";
// The param shown as a moment in the account's offset, and the one shown in upper case.
inline constexpr std::string_view UNTIL_PARAM = "until";
inline constexpr std::string_view EXCHANGE_PARAM = "exchange";

// The text of a refusal, or `detail` when there is no code, the catalogue has no text for it, or
// the text names a param that is missing (or null). Params that are not a JSON object count as
// none. Never throws on the service's data.
QString humanize(QStringView code, const nlohmann::ordered_json& params, const QString& detail);
// The same with params as the models hold them (member order kept).
QString humanize(QStringView code, const std::vector<std::pair<QString, nlohmann::ordered_json>>& params,
                 const QString& detail);

// One param value as a template shows it: lists joined by ", ", `until` as "dd.MM.yyyy HH:mm" in
// the account's offset when it reads as a moment, `exchange` in upper case; texts as they are,
// numbers and booleans as JSON writes them, objects as compact JSON. None for null.
std::optional<QString> param_text(std::string_view key, const nlohmann::ordered_json& value);

}  // namespace qv::api
