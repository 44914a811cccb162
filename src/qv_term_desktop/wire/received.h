#pragma once

// Received bytes held so that the JSON reader can read them where they stand. The reader reads
// a little past the end of a document; bytes without that room after them are first copied into
// a buffer that has it, which for a reply of many megabytes costs a good part of reading it.

#include "qv_term_desktop/wire/model.h"

#include <QByteArray>

namespace qv::wire {

// The bytes the reader may read past the end of a document.
inline constexpr qsizetype PARSE_ROOM = simdjson::SIMDJSON_PADDING;

// A buffer of `size` bytes (their values unset) with the room after it, for received bytes to be
// read into. The room stays while the bytes are shared and not changed.
QByteArray buffer_with_room(qsizetype size);

namespace detail {

// Reads the bytes where they stand when they have the room after them, else as parse() does.
void parse_received(const QByteArray& json, void (*read)(od::value&, void*), void* out);

}  // namespace detail

// What parse() reads, from received bytes.
template <class T>
T parse_received(const QByteArray& json)
{
    T out{};
    detail::parse_received(
        json, [](od::value& v, void* target) { Codec<T>::read(v, *static_cast<T*>(target), 0); }, &out);
    return out;
}

}  // namespace qv::wire
