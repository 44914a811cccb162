#pragma once

// The id of this installation that a sign-in sends with its device description, kept in
// "device_id.json" of the secrets folder.

#include "qv_term_desktop/runtime/config/json_store.h"

#include <QString>

#include <optional>

namespace qv::signin {

inline constexpr char DEVICE_ID_FILE[] = "device_id.json";

// 16 random bytes from a secure source, URL-safe base64 without padding (22 characters).
QString new_device_id();
// Exactly 22 characters of the URL-safe alphabet that decode to 16 bytes and encode back to the
// same text (so the unused low bits of the last character are zero).
bool is_device_id(const QString& value);
// The stored id; a missing or invalid one is replaced by a new one written to the file. None
// when the new one could not be written.
std::optional<QString> load_device_id(const config::JsonStore& file);

}  // namespace qv::signin
