#pragma once

#include "qv_term_desktop/wire/decimal.h"

#include <cstdint>

namespace qv::wire {

// One declared limit of a field. Lengths count code points for text and items for lists; the
// bounds compare numbers (decimals and integers) by value. On a nullable field the limit applies
// to the value when there is one.
struct Constraint {
    enum class Kind { min_length, max_length, gt, ge, lt, le };
    Kind kind;
    Decimal bound;
};

inline Constraint min_len(std::int64_t n)
{
    return {Constraint::Kind::min_length, Decimal(n)};
}
inline Constraint max_len(std::int64_t n)
{
    return {Constraint::Kind::max_length, Decimal(n)};
}
inline Constraint gt(const Decimal& v)
{
    return {Constraint::Kind::gt, v};
}
inline Constraint ge(const Decimal& v)
{
    return {Constraint::Kind::ge, v};
}
inline Constraint lt(const Decimal& v)
{
    return {Constraint::Kind::lt, v};
}
inline Constraint le(const Decimal& v)
{
    return {Constraint::Kind::le, v};
}

// Field flags.
enum Flag : unsigned {
    OPTIONAL = 0,
    REQUIRED = 1u << 0,  // must be present in received JSON (also where null is allowed)
    SECRET = 1u << 1,    // hidden in the printed form
    INT_TEXT = 1u << 2,  // an integer may also arrive as integral text ("42")
};

}  // namespace qv::wire
