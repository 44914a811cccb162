#pragma once

// How the stand-in's exchanges answer a key test. The key's text picks the answer (a sealed key's
// once the signer has opened it), so that a developer reaches every check state by typing: a key
// that contains "reject" is refused by the exchange, "withdraw" has the withdrawal right,
// "noperp" / "nospot" lack a trading right, "probe" gets an answer nobody recognises, "unknown"
// one that says nothing, "hedge" needs hedge mode and is in it, and "oneway" sits in one-way
// mode where hedge mode is needed. Any other key is accepted in hedge mode; so is a sealed key
// that no signer opened (a stand-in that plays none).

#include "qv_term_contracts/reference.h"

namespace qv::standin {

contracts::AccountTestResult judge_key(const contracts::AccountTestInput& input);

}  // namespace qv::standin
