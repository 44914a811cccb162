#pragma once

#include <QByteArray>

namespace qv::signatures::ed25519 {

// Pure Ed25519 verification (no context, no pre-hash) with the cofactorless equation
// [S]B = R + [k]A. Strict about encodings: the key must be 32 bytes and the signature 64; a
// point encoding with y >= p, with no square root for x, or with x = 0 and the sign bit set is
// invalid, and so is S >= L. Small-order points are accepted. Never throws.
bool verify(const QByteArray& public_key, const QByteArray& message, const QByteArray& signature);

}  // namespace qv::signatures::ed25519
