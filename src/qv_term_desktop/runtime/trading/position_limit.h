#pragma once

namespace qv::trading {

// Whether the per-leg position limits exist at all: the binding form, the binding screen and
// the mandates consult it. A fixed value of this build, not a setting.
inline constexpr bool POSITION_LIMIT_ACTIVE = false;

}  // namespace qv::trading
