#pragma once

// The texts of refused confirmation requests in the referral withdrawal: the account-security
// service's refusal codes and the refused challenge of a withdrawal.

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/api/errors.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

namespace qv::screens::referral {

// The text of one refusal code of the account-security service; params that are not an object
// count as none.
QString code_refusal_text(QStringView code, const nlohmann::ordered_json& params);
// The text of a failed account-security request: the coded refusal's text, else the
// no-connection, service-unavailable or "did not work" text by status.
QString refusal_text(const api::ApiError& error);
// The text of a refused withdrawal challenge; the info gives the minimum for "below_min".
QString challenge_refusal_text(QStringView code, const nlohmann::ordered_json& params,
                               const qv::account::ReferralInfo& info);

}  // namespace qv::screens::referral
