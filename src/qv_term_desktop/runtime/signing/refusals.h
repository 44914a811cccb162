#pragma once

// The reason a signing refusal gives.

#include "qv_term_desktop/runtime/api/errors.h"

#include <QString>

#include <optional>

namespace qv::signing {

// The `reason` param of a refusal with the code ("" when it has none that is a text); nothing
// for any other failure.
std::optional<QString> reason_of_refusal(const api::ApiError& error, const char* code);

}  // namespace qv::signing
