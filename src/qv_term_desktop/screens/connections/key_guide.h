#pragma once

// The guide to creating an API key on each exchange the wizard shows: the exchanges' own steps in
// English and Russian, the final step and the note shared by all, and the separator each exchange
// expects between whitelisted addresses. Program data, outside the text catalogue.

#include <QHash>
#include <QString>
#include <QStringList>

namespace qv::screens::connections {

// By exchange code, then by language code: the exchange's own steps.
using StepTable = QHash<QString, QHash<QString, QStringList>>;
const StepTable& instructions();

// The exchange's own steps followed by the final step; empty (without the final step) when the
// table holds none for the exchange or the language.
QStringList steps(const QString& exchange, const QString& language);
QString note(const QString& language);
QString ip_separator(const QString& exchange);

namespace detail {
// The steps of one language, filled into the table by the language's own file.
void add_english(StepTable& table);
void add_russian(StepTable& table);
}  // namespace detail

}  // namespace qv::screens::connections
