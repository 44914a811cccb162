#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace qv::identity {

// Strict IPv4 in dotted decimal: four octets 0..255, no leading zeros, nothing else. The
// normal form (the same text), or null.
std::optional<QString> ipv4_normal(std::string_view text);

// IPv6 in any standard text form (a trailing dotted IPv4 part and a "%zone" suffix included),
// in the RFC 5952 form: lower case, leading zeros dropped, the longest run of two or more zero
// groups (the first of equal runs) as "::", an IPv4-mapped address with its dotted tail; the
// zone kept as it was. Null for anything else.
std::optional<QString> ipv6_normal(std::string_view text);

// The address of a whole number: IPv4 below 2^32, else IPv6 below 2^128. Null beyond.
std::optional<QString> ip_of_integer(std::string_view digits);

}  // namespace qv::identity
