#pragma once

#include <QString>
#include <QStringView>
#include <QVariantMap>

namespace qv::i18n {

// The interface language: "en" (default) or "ru", chosen once per process before any window.
QString language();
void set_language(const QString& code);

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
