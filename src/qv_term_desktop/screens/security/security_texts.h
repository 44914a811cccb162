#pragma once

// What the account-security screens compute without widgets or requests: the texts of refusals,
// of the security summary, of signed-in sessions and of journal events, and the rules the code
// wizards share (which refusals restart or end a wizard, the anti-phishing phrase rules, the
// grouping of a shown authenticator key).

#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/api/errors.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>

namespace qv::screens::security {

using Json = nlohmann::ordered_json;

// The `field` a "code_invalid" refusal blames: the e-mailed code or the authenticator code.
inline constexpr std::string_view FIELD_CODE = "code";
inline constexpr std::string_view FIELD_TOTP = "totp_code";
inline constexpr std::string_view PHRASE_INVALID = "phrase_invalid";
inline constexpr int PHRASE_MIN = 4;
inline constexpr int PHRASE_MAX = 20;
// After these a wizard can only start again with a new challenge.
inline constexpr std::array<std::string_view, 4> RESTART_CODES = {"wrong_step", "challenge_expired",
                                                                  "attempts_exhausted", "challenge_required"};
// After these a wizard can only be closed.
inline constexpr std::array<std::string_view, 4> FINAL_CODES = {"totp_already_enabled", "totp_not_enabled",
                                                                "email_not_bound", "account_frozen"};
inline constexpr int KEY_GROUP = 4;

bool is_restart_code(QStringView code);
bool is_final_code(QStringView code);
// The refusal code of a failure: a SecurityRefused's code, else empty.
QString refusal_code(const api::ApiError& error);

// The text to show for a failed account-security request.
QString refusal_text(const api::ApiError& error);
// The text of one refusal code with its params (null or not an object counts as empty).
QString code_refusal_text(QStringView code, const Json& params = Json::object());

// 4 to 20 letters or digits of any script after NFC and trimming, at least one a letter.
bool phrase_valid(const QString& phrase);
// The NFC form of a phrase with the white space at both ends removed: what is checked and sent.
QString phrase_form(const QString& phrase);
// The rules text with the bounds when they are whole numbers, else 4 and 20.
QString phrase_rules_text(const Json& low = nullptr, const Json& high = nullptr);
// The key without white space, in upper case, in groups of four joined by single blanks.
QString key_groups(const QString& key);

QString email_status_text(const qv::account::SecuritySummary& summary);
QString antiphishing_text(const qv::account::SecuritySummary& summary);
QString totp_status_text(const qv::account::SecuritySummary& summary);
// One line per pending change of a known kind, in order.
QStringList pending_lines(const qv::account::SecuritySummary& summary);

// When a freeze of `hours` from `now` would end; never earlier than `current`, the end of the
// freeze in force.
QString freeze_end_text(int hours, const QDateTime& now = QDateTime::currentDateTimeUtc(),
                        const std::optional<QDateTime>& current = std::nullopt);
// "dd.MM.yyyy HH:mm" in the account's offset; "—" for none.
QString moment_text(const std::optional<QDateTime>& at);

QString device_text(const qv::account::LiveSession& session);
QString device_text(const qv::account::EventClient& client);
QString place_text(const std::optional<QString>& ip, const std::optional<QString>& country);
QString session_details(const qv::account::LiveSession& session);

// The events the journal shows, in their order.
QList<qv::account::SecurityEvent> visible_events(const QList<qv::account::SecurityEvent>& events);
QString event_title(const qv::account::SecurityEvent& event);
QString event_details(const qv::account::SecurityEvent& event);

}  // namespace qv::screens::security
