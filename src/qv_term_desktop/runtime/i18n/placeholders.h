#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

namespace qv::i18n {

// Fills the named placeholders of a text: "{name}" takes the value's text form, "{name!r}" its
// quoted form (a text in quotes as a Python literal prints it, other values as their text).
// Values the text does not name are ignored; a named placeholder without a value throws
// std::invalid_argument naming it. Braces that do not form a placeholder stay as they are.
QString fill_placeholders(QStringView text, const QVariantMap& values);

// The names of the placeholders in a text, in order of first appearance, without conversions.
QStringList placeholder_names(QStringView text);

// A text as a quoted literal: single quotes unless the text holds a single quote and no double
// quote; backslashes, the chosen quote and unprintable characters escaped ("\n", "\x01", "\xa0",
// "\u200b", "\U0001f000").
QString quoted(QStringView text);

// The plain text form of a placeholder value.
QString value_text(const QVariant& value);

}  // namespace qv::i18n
