#pragma once

// The one-time login nonce, the short login code that the chat bot shows beside it, and the
// bot's deep links. Links are built as URLs from their parts, so a bot name or a uid holding
// "/", "?" or "#" cannot change where a link leads.

#include <QString>

namespace qv::signin {

// 24 random bytes from a secure source, URL-safe base64 without padding (32 characters).
QString new_nonce();
// Three symbols, a hyphen and three symbols, derived from the nonce exactly as the bot does.
QString login_code(const QString& nonce);
// The bot's deep link that starts "login_" + nonce.
QString deeplink(const QString& bot_username, const QString& nonce);
// The bot's deep link that starts "ref_" + uid; empty without a bot name or a uid.
QString referral_link(const QString& bot_username, const QString& uid);
// The referral page of the maker's web site for the uid; empty without a uid.
QString site_referral_link(const QString& uid);
// The bot's deep link that starts the plan upgrade; empty without a bot name.
QString upgrade_link(const QString& bot_username);

}  // namespace qv::signin
