#pragma once

// Reading received JSON into models, writing models as JSON, checking inputs and printing
// models for logs. Every model goes through these; nothing parses a model by hand.

#include "qv_term_desktop/wire/reuse.h"
#include "qv_term_desktop/wire/schema.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::wire {

// How many bytes the reader may look at past the end of the bytes it reads. Bytes held with this
// much allocated room after them are read where they stand; others are copied into a buffer
// that has it. The room's contents do not matter.
inline constexpr std::size_t READ_PADDING = simdjson::SIMDJSON_PADDING;

namespace detail {

// Parses the bytes and hands the top-level value to `read`; malformed JSON, trailing content
// and values of the wrong kind become ValidationError. `allocated` is how many bytes from the
// start of `json` may be read, its end included.
void parse_document(std::string_view json, std::size_t allocated, void (*read)(od::value&, void*), void* out);

template <class T>
T parse_allocated(std::string_view json, std::size_t allocated)
{
    T out{};
    parse_document(
        json, allocated, [](od::value& v, void* target) { Codec<T>::read(v, *static_cast<T*>(target), 0); }, &out);
    return out;
}

}  // namespace detail

// Reads one value of any wire kind (a model, a list of models, a map, ...) from JSON bytes.
template <class T>
T parse(std::string_view json)
{
    return detail::parse_allocated<T>(json, json.size());
}

// Received bytes mostly come with READ_PADDING to spare (buffer_with_room) and are not copied.
template <class T>
T parse(const QByteArray& json)
{
    // The room allocated after the last byte (none for raw data); asking for it detaches nothing.
    const qsizetype room = const_cast<QByteArray&>(json).data_ptr().freeSpaceAtEnd();
    const auto size = static_cast<std::size_t>(json.size());
    return detail::parse_allocated<T>(std::string_view(json.constData(), size),
                                      size + static_cast<std::size_t>(std::max<qsizetype>(room, 0)));
}

// Reads from a JSON tree (files, error payloads): written out once and read like received bytes,
// so the same rules hold.
template <class T>
T parse_tree(const Json& tree)
{
    const std::string text = tree.dump();
    return parse<T>(std::string_view(text));
}

// The JSON tree of a value: every declared field in declared order, nulls and defaults included.
template <class T>
Json to_json(const T& value)
{
    return Codec<T>::write(value);
}

// Compact JSON text of a value, as sent in a request body.
template <class T>
std::string dump(const T& value)
{
    return to_json(value).dump();
}

// Checks every limit of an input (nested ones included) and its after-check; returns it
// unchanged or throws ValidationError naming the first failure. Inputs are built through this,
// so one that breaks a limit fails at once.
template <Model M>
M checked(M value)
{
    M::schema().check(value);
    return value;
}

// The printed form for logs: "Name(key=value, ...)", secret fields shown as '**********'.
template <Model M>
std::string printed(const M& value)
{
    std::string out;
    M::schema().print(value, out);
    return out;
}

}  // namespace qv::wire
