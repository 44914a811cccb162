#pragma once

// The texts of a level's state as the service reports them. The service may send texts this
// terminal does not know: each enum's `unknown` stands for those, and the record keeps the text
// beside it (wire::OpenEnum), so it is shown and written back as received.

#include "qv_term_desktop/wire/enums.h"

namespace qv::contracts {

// Which side of the spread range a level stands on.
enum class FillSide { entry, exit, unknown };
QV_WIRE_ENUM(FillSide, {FillSide::entry, "entry"}, {FillSide::exit, "exit"})

// The direction a level trades in; `none` ("") when the service names none. "a_long_b_short" is
// divergence, "a_short_b_long" convergence.
enum class FillPolarity { none, a_long_b_short, a_short_b_long, unknown };
QV_WIRE_ENUM(FillPolarity, {FillPolarity::none, ""}, {FillPolarity::a_long_b_short, "a_long_b_short"},
             {FillPolarity::a_short_b_long, "a_short_b_long"})

// When a level fills its lot.
enum class FillMode { crossing, while_holds, once, unknown };
QV_WIRE_ENUM(FillMode, {FillMode::crossing, "crossing"}, {FillMode::while_holds, "while_holds"},
             {FillMode::once, "once"})

// What a level does once its limit is filled.
enum class FillOnFull { keep, disarm, unknown };
QV_WIRE_ENUM(FillOnFull, {FillOnFull::keep, "keep"}, {FillOnFull::disarm, "disarm"})

using LevelPolarity = wire::OpenEnum<FillPolarity>;

}  // namespace qv::contracts
