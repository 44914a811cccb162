#pragma once

// The screens this build hosts in the main window's tabs, one factory per kind. A kind left out
// opens a page saying that screen is not in this build.

#include "qv_term_desktop/runtime/signing/key_sealer.h"
#include "qv_term_desktop/screens/common/hosted.h"

namespace qv::signing {
class RegistryBook;
class Signer;
}  // namespace qv::signing

namespace qv::app {

// `signer` is the signed-in window's signer, `sealer` its exchange-key sealer and `book` its
// signer registry book; none in static-token mode, where nothing signs: archiving then sends no
// revocations, the binding screen's sign bar is hidden, the form never signs, deletions of
// connections are plain and new exchange keys travel unsealed.
screens::common::ScreenFactories screen_factories(signing::Signer* signer = nullptr, signing::Sealer sealer = {},
                                                  signing::RegistryBook* book = nullptr);

}  // namespace qv::app
