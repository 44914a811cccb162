/*
 * Appends text to the caller's buffer as one quoted JSON string, in a single pass over its bytes,
 * leaving what the buffer already holds.
 */
#include "qv_term_desktop/wire/json.h"

namespace qv::wire {

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test
        // below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(HEX[byte >> 4]);
                out.push_back(HEX[byte & 0x0f]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

}  // namespace qv::wire
