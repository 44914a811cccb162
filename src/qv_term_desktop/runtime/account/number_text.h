#pragma once

// A text field that the account services sometimes fill with a JSON number (ids, cursors, ip
// addresses of old records): the number is kept as the text it was written as.

#include "qv_term_desktop/wire/codec.h"

#include <QString>

#include <utility>

namespace qv::account {

class NumberText : public QString {
public:
    NumberText() = default;
    NumberText(const QString& text) : QString(text) {}
    NumberText(QString&& text) : QString(std::move(text)) {}
    NumberText(const char* text) : QString(QString::fromUtf8(text)) {}

    const QString& text() const { return *this; }
};

// Reads a JSON string as it is, or a JSON number as its token ("42", "1.5"); anything else fails.
void read_number_text(wire::od::value& v, NumberText& out);

}  // namespace qv::account

template <>
struct qv::wire::Codec<qv::account::NumberText> {
    using T = qv::account::NumberText;
    static void read(od::value& v, T& out, unsigned) { qv::account::read_number_text(v, out); }
    static Json write(const T& v) { return Codec<QString>::write(v); }
    static void print(const T& v, std::string& out) { Codec<QString>::print(v, out); }
    static void check(const T& v, const Constraint& c) { Codec<QString>::check(v, c); }
};
