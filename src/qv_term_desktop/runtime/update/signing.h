#pragma once

#include "qv_term_desktop/runtime/signatures/release_key.h"
#include "qv_term_desktop/wire/json.h"

#include <QByteArray>
#include <QString>

// The download host is a build setting (CMake cache variable QV_UPDATE_HOST).
#ifndef QV_UPDATE_HOST
#define QV_UPDATE_HOST "downloads.quenvale.app"
#endif

namespace qv::update {

// The key that signs the feed.
using signatures::RELEASE_PUBLIC_KEY_HEX;
// The host that serves the feed and the installers.
inline constexpr const char* UPDATE_HOST = QV_UPDATE_HOST;
inline constexpr const char* SIGNATURE_FIELD = "signature";
inline constexpr const char* ALGORITHM_FIELD = "signature_alg";
inline constexpr const char* ALGORITHM = "ed25519";

// The bytes a feed's signature covers: the object without SIGNATURE_FIELD and ALGORITHM_FIELD,
// as JSON with every object's members sorted by key (Unicode code points), no whitespace,
// non-ASCII as itself, only '"', '\\' and control characters escaped (\b \f \n \r \t, the
// others as \u00xx), whole numbers in plain decimal; UTF-8. A number with a fraction or an
// exponent cannot be signed: SignatureError naming its path ("a.b.2"; "the root" for the
// object itself).
QByteArray canonical_bytes(const wire::Json& payload);

// Refuses with SignatureError unless the feed's signature is a valid Ed25519 signature of its
// canonical bytes by the given key (default RELEASE_PUBLIC_KEY_HEX; an empty key refuses).
void verify_feed(const wire::Json& payload);
void verify_feed(const wire::Json& payload, const QString& public_key_hex);

}  // namespace qv::update
