#pragma once

// The reason phrases of HTTP status codes, for what the program shows of a reply that carries no
// text of its own and for the replies its local servers write.

#include <string_view>

namespace qv::net {

// The standard phrase of a status code ("Not Found" for 404); empty for a code it does not know.
std::string_view reason_phrase(int status);

}  // namespace qv::net
