/*
 * Looks up the rule of a refused value in the catalogue and puts the field path before the text.
 */
#include "qv_term_desktop/runtime/i18n/validation_text.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QVariantMap>

namespace qv::i18n {

QString validation_text(const wire::ValidationError& error)
{
    const QString key = QStringLiteral("validation.") + QString::fromStdString(error.rule());
    QVariantMap values;
    for (const auto& [name, value] : error.params()) {
        values.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    QString text;
    try {
        text = values.isEmpty() ? t(key) : t(key, values);
    } catch (const std::invalid_argument&) {
        text = key;  // a text that needs a value the rule did not give
    }
    // t() returns an unknown key unchanged and the catch above stores the key as well, so this one
    // comparison sends both cases to the error's own message.
    if (text == key) {
        text = QString::fromStdString(error.message());
    }
    return error.path().empty() ? text : QString::fromStdString(error.path()) + QStringLiteral(": ") + text;
}

}  // namespace qv::i18n
