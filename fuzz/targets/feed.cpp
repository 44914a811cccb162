// The update feed and its signature: any reply body is a release only with a valid signature;
// everything else is refused with a reason, before anything recurses without bound.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/update/model.h"
#include "qv_term_desktop/runtime/update/signing.h"
#include "qv_term_desktop/wire/tree.h"

namespace {

// Any well-formed key: the fuzzer cannot forge a signature, so no feed may pass.
const QString KEY = QStringLiteral("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

}  // namespace

QV_FUZZ_TARGET(feed)
{
    const qv::wire::Json payload = qv::wire::bounded_tree(input);
    if (payload.is_discarded()) {
        return;
    }
    try {
        (void)qv::update::canonical_bytes(payload);
    } catch (const qv::update::SignatureError&) {}
    try {
        (void)qv::update::parse_feed(payload, KEY);
        qv::fuzz::check(false, "a feed passed without a valid signature");
    } catch (const qv::update::FeedError&) {
    } catch (const qv::update::SignatureError&) {}
}
