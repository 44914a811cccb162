#pragma once

// The inviter's uid that an installer may leave in "referral.txt" of the per-user folder; the
// first sign-in sends it and then deletes the file. Nothing in the terminal writes the file.

#include <QString>

#include <optional>

namespace qv::signin {

inline constexpr char REFERRAL_FILE_NAME[] = "referral.txt";
// A uid: a digit 1 to 9 followed by nine digits.
bool is_referral_uid(const QString& text);
// The uid the file holds (surrounding white space trimmed); none without a path, a file or a
// valid uid.
std::optional<QString> read_referral_code(const std::optional<QString>& path);
// Deletes the file when present; a failure is only logged.
void forget_referral_code(const std::optional<QString>& path);

}  // namespace qv::signin
