#pragma once

// Readable failure messages for Qt values: without these GoogleTest prints a QString as a list
// of two-byte objects. They sit in the global namespace, where lookup finds them for Qt types.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QByteArray& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QStringList& value, std::ostream* os)
{
    *os << '[';
    for (qsizetype i = 0; i < value.size(); ++i) *os << (i ? ", \"" : "\"") << value[i].toStdString() << '"';
    *os << ']';
}

inline void PrintTo(const QUrl& value, std::ostream* os)
{
    *os << value.toEncoded().toStdString();
}

inline void PrintTo(const QColor& value, std::ostream* os)
{
    *os << value.name(QColor::HexArgb).toStdString();
}
