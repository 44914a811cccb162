#pragma once

#include <QString>
#include <QStringView>
#include <QVariantMap>

#include <array>
#include <string_view>

namespace qv::i18n {

// The interface languages; the first is the default and the fallback.
inline constexpr std::array<std::string_view, 2> LANGUAGES{"en", "ru"};

// The interface language: "en" (default) or "ru", chosen once per process before any window.
QString language();
// Any code other than "en" or "ru" is ignored and the current language stays.
void set_language(const QString& code);
// The same as language(): the code the service clients send as `lang`.
QString current_language();

// The CLDR cardinal categories that the catalogue's plural tables use.
enum class Plural { one, few, many, other };
// The category of a whole number in a language (its absolute value counts): English one/other,
// Russian one/few/many. A language other than "ru" follows the English rule.
Plural plural_category(QStringView lang, qint64 n);
// "one", "few", "many", "other".
std::string_view plural_name(Plural p);

// The text of a dotted catalogue key in the current language, English as the fallback; a key
// missing from the catalogue comes back as itself. Without values the text keeps its braces.
QString t(QStringView key);
// With named placeholder values ("{version}", "{raw!r}"); a placeholder that is not supplied
// throws std::invalid_argument naming it.
QString t(QStringView key, const QVariantMap& values);
// With a count: picks the plural form for n and supplies it as "{n}".
QString t(QStringView key, qint64 n, const QVariantMap& values = {});

}  // namespace qv::i18n

namespace qv {
using i18n::t;
}
