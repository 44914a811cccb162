#pragma once

// A throw-away Ed25519 key pair that also signs test feeds.

#include "qv_term_desktop/runtime/update/signing.h"
#include "qv_term_desktop/wire/json.h"
#include "runtime/signatures/test_key.h"

namespace qv::update::test {

class TestKey : public signatures::test::TestKey {
public:
    // The feed with "signature" (over its canonical bytes) and "signature_alg" set.
    wire::Json signed_feed(wire::Json feed) const
    {
        feed["signature"] = sign(canonical_bytes(feed)).toHex().toStdString();
        feed["signature_alg"] = "ed25519";
        return feed;
    }
};

}  // namespace qv::update::test
