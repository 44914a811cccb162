#pragma once

// The release public key is a build setting (CMake cache variable QV_RELEASE_KEY). A build
// without one refuses every update feed and every signer registry.
#ifndef QV_RELEASE_KEY
#define QV_RELEASE_KEY ""
#endif

namespace qv::signatures {

// The 32-byte Ed25519 key that signs the update feed and the signer registry, as 64 hex digits.
inline constexpr const char* RELEASE_PUBLIC_KEY_HEX = QV_RELEASE_KEY;

}  // namespace qv::signatures
