/*
 * Keeps the interface language of the process and passes it with each t() call to the shared
 * catalogue, which comes back to plural_category for the form. The language is a plain static
 * without a lock, so it has to be set before other threads ask for texts.
 */
#include "qv_term_desktop/runtime/i18n/texts.h"

#include "qv_term_desktop/runtime/i18n/catalog.h"

namespace qv::i18n {
namespace {

QString& current()
{
    static QString lang = QStringLiteral("en");
    return lang;
}

}  // namespace

QString language()
{
    return current();
}

QString current_language()
{
    return current();
}

void set_language(const QString& code)
{
    for (std::string_view known : LANGUAGES) {
        if (code == QLatin1String(known.data(), qsizetype(known.size()))) {
            current() = code;
            return;
        }
    }
}

Plural plural_category(QStringView lang, qint64 n)
{
    // The magnitude without overflow, also for the most negative number.
    const quint64 v = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    if (lang == u"ru") {
        const quint64 last = v % 10;
        const quint64 last_two = v % 100;
        // The last digit decides, except for 11 to 14: 21 is "one" but 11 is "many", 22 is "few"
        // but 12 is "many". 0 and 5 are "many" too.
        if (last == 1 && last_two != 11) {
            return Plural::one;
        }
        if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) {
            return Plural::few;
        }
        return Plural::many;
    }
    return v == 1 ? Plural::one : Plural::other;
}

std::string_view plural_name(Plural p)
{
    switch (p) {
    case Plural::one:
        return "one";
    case Plural::few:
        return "few";
    case Plural::many:
        return "many";
    case Plural::other:
        // Leaving the switch here gives a value outside the enum the same answer, "other".
        break;
    }
    return "other";
}

QString t(QStringView key)
{
    return catalog().translate(current(), key, std::nullopt, {});
}

QString t(QStringView key, const QVariantMap& values)
{
    return catalog().translate(current(), key, std::nullopt, values);
}

QString t(QStringView key, qint64 n, const QVariantMap& values)
{
    return catalog().translate(current(), key, n, values);
}

}  // namespace qv::i18n
