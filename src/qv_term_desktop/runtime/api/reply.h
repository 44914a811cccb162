#pragma once

// Reading the body of a 2xx reply of the core service and writing request bodies.

#include "qv_term_desktop/wire/received.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <string>

namespace qv::api {

// A 2xx body with nothing but blanks counts as an empty JSON object.
inline bool is_blank(const QByteArray& body)
{
    return body.trimmed().isEmpty();
}

// One model; an empty body reads as {} (so a model with defaults for every field takes them).
template <class T>
T read_model(const QByteArray& body)
{
    return is_blank(body) ? wire::parse<T>(std::string_view("{}")) : wire::parse<T>(body);
}

// A list of models, each validated in order; an empty body is an empty list.
template <class T>
QList<T> read_list(const QByteArray& body)
{
    return is_blank(body) ? QList<T>{} : wire::parse<QList<T>>(body);
}

// The body as a JSON tree of any kind; none when it is empty. Malformed JSON throws
// wire::ValidationError.
std::optional<wire::Json> read_tree(const QByteArray& body);
// A reply whose value is dropped: it must still be JSON or empty.
void read_nothing(const QByteArray& body);

// The compact JSON of an input, every declared field written.
template <class T>
QByteArray body_of(const T& input)
{
    const std::string text = wire::dump(input);
    return QByteArray(text.data(), qsizetype(text.size()));
}
QByteArray body_of_json(const wire::Json& tree);

}  // namespace qv::api
