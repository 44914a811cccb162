/*
 * Gives the wire form of the signer registry: both texts must be present, and neither is verified
 * at this point.
 */
#include "qv_term_contracts/signers.h"

namespace qv::contracts {

const wire::Schema<SignerRegistryView>& SignerRegistryView::schema()
{
    static const wire::Schema<SignerRegistryView> s(
        "SignerRegistryView", wire::field("manifest", &SignerRegistryView::manifest, wire::REQUIRED),
        wire::field("signature", &SignerRegistryView::signature, wire::REQUIRED));
    return s;
}

}  // namespace qv::contracts
