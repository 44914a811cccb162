// Catalogue texts with placeholders: filling any text with a few values either gives a text
// or names the missing placeholder; quoting never fails.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/i18n/placeholders.h"

#include <QVariantMap>

#include <stdexcept>

QV_FUZZ_TARGET(placeholders)
{
    const QString text = QString::fromUtf8(input.data(), qsizetype(input.size()));
    const QStringList names = qv::i18n::placeholder_names(text);
    QVariantMap values;
    for (const QString& name : names) {
        values.insert(name, name.size() % 2 == 0 ? QVariant(name) : QVariant(qsizetype(name.size())));
    }
    (void)qv::i18n::fill_placeholders(text, values);
    try {
        (void)qv::i18n::fill_placeholders(text, {{QStringLiteral("n"), 1}});
    } catch (const std::invalid_argument&) {
        // a placeholder without value: named in the message
    }
    (void)qv::i18n::quoted(text);
}
