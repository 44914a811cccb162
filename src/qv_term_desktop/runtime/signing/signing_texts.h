#pragma once

#include "qv_term_desktop/runtime/signing/sign_state.h"

#include <QString>

#include <exception>

// What a screen shows for a failure of a signing flow.
namespace qv::signing {

QString gap_text(const MandateGap& gap);

// Whether the failure is one that a signing flow raises: a refusal, a mandate gap, a changed
// signer set, or a failure of local signing (device key, operating system, no signer keys).
bool is_sign_failure(const std::exception& error);
bool is_sign_error(const std::exception& error);  // local signing only

// A refusal shows the service's readable text; an unexpected failure is logged and gives the
// generic signing text.
QString failure_text(const std::exception& error);
QString failure_text(const std::exception_ptr& error);

// Whether the service refused the mandate because a leg's key has no owner (the connection must
// be added again).
bool no_owner(const std::exception& error);

}  // namespace qv::signing
