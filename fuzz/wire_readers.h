#pragma once

// Helpers for targets whose first input byte picks the reader and whose rest is the message.

#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <string_view>

namespace qv::fuzz {

// What was accepted must write out again.
template <class T>
void read_and_write(std::string_view json)
{
    const T value = qv::wire::parse<T>(json);
    (void)qv::wire::to_json(value).dump();
}

// Calls read(pick, message) with the first byte and the rest of a non-empty input; a refusal of
// the message is the expected outcome for most inputs.
template <class Read>
void read_picked(std::string_view input, Read read)
{
    if (input.empty()) {
        return;
    }
    try {
        read(static_cast<unsigned char>(input.front()), input.substr(1));
    } catch (const qv::wire::ValidationError&) {
        // refused
    }
}

}  // namespace qv::fuzz
