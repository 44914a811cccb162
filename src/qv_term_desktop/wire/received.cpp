#include "qv_term_desktop/wire/received.h"

#include <cstring>

namespace qv::wire {

QByteArray buffer_with_room(qsizetype size)
{
    QByteArray out(size + PARSE_ROOM, Qt::Uninitialized);
    // What the reader may read past the end is never taken as part of the document, but it is
    // given a value all the same.
    std::memset(out.data() + size, 0, std::size_t(PARSE_ROOM));
    out.resize(size);
    return out;
}

namespace detail {

void parse_received(const QByteArray& json, void (*read)(od::value&, void*), void* out)
{
    const auto size = static_cast<std::size_t>(json.size());
    // data_ptr() only hands out the array's header and changes nothing (Qt 6.4 has no const one).
    const qsizetype room = const_cast<QByteArray&>(json).data_ptr().freeSpaceAtEnd();
    if (room < PARSE_ROOM) {
        parse_document(std::string_view(json.constData(), size), read, out);
        return;
    }
    read_padded(thread_parser(), simdjson::padded_string_view(json.constData(), size, size + std::size_t(room)), read,
                out, nullptr);
}

}  // namespace detail
}  // namespace qv::wire
