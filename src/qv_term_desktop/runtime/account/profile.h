#pragma once

#include <QString>

// The signed-in account's chat-bot referral link, held for the process. GUI thread only.
namespace qv::account {

// Stores the link; a null or empty text stores the empty text (no link).
void set_referral_link(const QString& link);
QString referral_link();

}  // namespace qv::account
