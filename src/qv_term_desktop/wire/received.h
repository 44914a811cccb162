#pragma once

// Received bytes held so that the JSON reader can read them where they stand. The reader reads
// a little past the end of a document; bytes without that room after them are first copied into
// a buffer that has it, which for a reply of many megabytes costs a good part of reading it.

#include "qv_term_desktop/wire/model.h"

#include <QByteArray>

namespace qv::wire {

// A buffer of `size` bytes (their values unset) with READ_PADDING bytes of room after it, for
// received bytes to be read into; parse() then reads them in place. The room stays while the
// bytes are shared and not changed.
QByteArray buffer_with_room(qsizetype size);

}  // namespace qv::wire
