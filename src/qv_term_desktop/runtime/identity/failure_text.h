#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace qv::identity {

// The user's text for a failure that is not about the passcode or the key itself: protection
// unavailable, or a protected file that cannot be read. Null for any other failure.
std::optional<QString> storage_failure_text(const std::exception& error);

}  // namespace qv::identity
