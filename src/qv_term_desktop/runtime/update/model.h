#pragma once

#include "qv_term_desktop/wire/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace qv::update {

// The cap on any installer download, bytes (256 MiB).
inline constexpr qint64 MAX_INSTALLER_BYTES = 268'435'456;

// The feed is refused; what() is the reason for the log.
class FeedError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The feed's signature is refused; what() is the reason for the log.
class SignatureError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The release a verified feed names.
struct Release {
    QString version;  // as the feed wrote it (trimmed)
    QString url;
    QString sha256;   // lower case
    qint64 size = 0;  // bytes; 0 = no size given

    // "Quenvale-Velthorn-X.Y.Z-setup.exe", the numbers without leading zeros.
    QString file_name() const;
    bool operator==(const Release&) const = default;
};

using Version = std::array<std::uint64_t, 3>;

// The three numbers of an "X.Y.Z" text (blanks around it allowed); FeedError otherwise.
Version version_tuple(const QString& text);

// Whether the release's version is above `current`; FeedError when either is not X.Y.Z.
bool is_newer(const Release& release, const QString& current);

// A feed member read as text, trimmed: a JSON text as itself, any other value in its JSON form,
// a missing member (or a payload that is no object) as empty.
QString member_text(const wire::Json& payload, const char* key);

// The addresses an installer may come from: "https://<download host>/".
QString allowed_prefix();

// The release of a feed object whose signature verifies against `public_key_hex` (default: the
// built-in release key); FeedError naming the first check that failed.
Release parse_feed(const wire::Json& payload);
Release parse_feed(const wire::Json& payload, const QString& public_key_hex);

}  // namespace qv::update
