/*
 * Turns an HTTP status code into its standard reason phrase by binary search in a fixed table
 * built at compile time. Nothing is allocated or changed at run time, so calls need no order and
 * can run on several threads at once.
 */
#include "qv_term_desktop/runtime/net/http_status.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv::net {

namespace {

using Entry = std::pair<int, std::string_view>;

// Sorted by code, searched by halves.
constexpr std::array TABLE{
    Entry{100, "Continue"},
    Entry{101, "Switching Protocols"},
    Entry{200, "OK"},
    Entry{201, "Created"},
    Entry{202, "Accepted"},
    Entry{204, "No Content"},
    Entry{206, "Partial Content"},
    Entry{300, "Multiple Choices"},
    Entry{301, "Moved Permanently"},
    Entry{302, "Found"},
    Entry{303, "See Other"},
    Entry{304, "Not Modified"},
    Entry{307, "Temporary Redirect"},
    Entry{308, "Permanent Redirect"},
    Entry{400, "Bad Request"},
    Entry{401, "Unauthorized"},
    Entry{402, "Payment Required"},
    Entry{403, "Forbidden"},
    Entry{404, "Not Found"},
    Entry{405, "Method Not Allowed"},
    Entry{406, "Not Acceptable"},
    Entry{407, "Proxy Authentication Required"},
    Entry{408, "Request Timeout"},
    Entry{409, "Conflict"},
    Entry{410, "Gone"},
    Entry{411, "Length Required"},
    Entry{412, "Precondition Failed"},
    Entry{413, "Payload Too Large"},
    Entry{414, "URI Too Long"},
    Entry{415, "Unsupported Media Type"},
    Entry{416, "Range Not Satisfiable"},
    Entry{417, "Expectation Failed"},
    Entry{418, "I'm a Teapot"},
    Entry{421, "Misdirected Request"},
    Entry{422, "Unprocessable Entity"},
    Entry{423, "Locked"},
    Entry{424, "Failed Dependency"},
    Entry{425, "Too Early"},
    Entry{426, "Upgrade Required"},
    Entry{428, "Precondition Required"},
    Entry{429, "Too Many Requests"},
    Entry{431, "Request Header Fields Too Large"},
    Entry{451, "Unavailable For Legal Reasons"},
    Entry{500, "Internal Server Error"},
    Entry{501, "Not Implemented"},
    Entry{502, "Bad Gateway"},
    Entry{503, "Service Unavailable"},
    Entry{504, "Gateway Timeout"},
    Entry{505, "HTTP Version Not Supported"},
    Entry{506, "Variant Also Negotiates"},
    Entry{507, "Insufficient Storage"},
    Entry{508, "Loop Detected"},
    Entry{510, "Not Extended"},
    Entry{511, "Network Authentication Required"},
};

// Pairs compare by code first, so an entry added out of order stops the build instead of making
// the search miss codes that are in the table.
static_assert(std::is_sorted(TABLE.begin(), TABLE.end()));

}  // namespace

// The view points into a string literal, so it stays valid for the whole run; a code without an
// entry, negative or huge ones included, gives an empty view.
std::string_view reason_phrase(int status)
{
    // Finds the first entry whose code is not below the status: 404 lands on its own entry, 419 on
    // 421, and 600 on end().
    const auto it = std::lower_bound(TABLE.begin(), TABLE.end(), status,
                                     [](const Entry& entry, int code) { return entry.first < code; });
    // The end test must come first, as end() cannot be dereferenced; the code test then turns a
    // near hit such as 421 for 419 into the empty result.
    return it != TABLE.end() && it->first == status ? it->second : std::string_view{};
}

}  // namespace qv::net
