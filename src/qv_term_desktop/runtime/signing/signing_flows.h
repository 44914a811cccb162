#pragma once

#include "qv_term_desktop/runtime/signing/sign_state.h"
#include "qv_term_desktop/runtime/signing/signer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace qv::api {
class CoreApiClient;
}

// Carrying a binding's mandate to the core service: signing a saved binding, saving a change
// with its new mandate, revocations for archiving, and the receipt keys of the sign state. The
// passcode comes from the caller's prompt and is held only while a flow runs, so that the one
// retry after "old_version" signs again without asking. Coroutines on the GUI thread.
namespace qv::signing {

// The receipt keys for the sign state, with the registry fetched again when a named signer is
// wanted that the held registry lacks.
async::Task<identity::ReceiptKeys> trust(api::CoreApiClient& api, Signer& signer,
                                         QList<std::optional<QString>> signer_ids = {});

// The binding as the service returns it after signing its next mandate; the given one when no
// leg needs signing. Throws MandateGap, the signing failures and ApiError.
async::Task<contracts::BindingDetail> sign_saved(api::CoreApiClient& api, Signer& signer, QString passcode,
                                                 contracts::BindingDetail saved, Accounts accounts,
                                                 Instruments instruments);

// Saves the configuration with a new mandate for its keyed legs (a plain update without any).
async::Task<contracts::BindingDetail> save_signed(api::CoreApiClient& api, Signer& signer, QString passcode,
                                                  contracts::BindingDetail current,
                                                  contracts::BindingConfigInput config, Accounts accounts,
                                                  Instruments instruments);

// A revocation per binding, all signed in one use of the device key.
async::Task<QHash<QUuid, contracts::MandateInput>> revokes(Signer& signer, QString passcode,
                                                           QList<contracts::BindingDetail> bindings);

// Archives the binding with its revocation (or none); one fresh revocation after "old_version"
// when a signer and the passcode are given.
async::Task<> archive(api::CoreApiClient& api, Signer* signer, std::optional<QString> passcode, QUuid binding_id,
                      std::optional<contracts::MandateInput> revocation);

}  // namespace qv::signing
