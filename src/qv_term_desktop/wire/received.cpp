#include "qv_term_desktop/wire/received.h"

#include <cstring>

namespace qv::wire {

QByteArray buffer_with_room(qsizetype size)
{
    constexpr auto ROOM = static_cast<qsizetype>(READ_PADDING);
    QByteArray out(size + ROOM, Qt::Uninitialized);
    // What the reader may read past the end is never taken as part of the document, but it is
    // given a value all the same.
    std::memset(out.data() + size, 0, std::size_t(ROOM));
    out.resize(size);
    return out;
}

}  // namespace qv::wire
