#pragma once

// What the account-security service answers with: the security summary, confirmation
// challenges, e-mail changes, authenticator set-ups, signed-in sessions and the security journal.
// Ids of challenges, changes and set-ups, the authenticator key and the anti-phishing phrase are
// secrets: the printed (log) form never shows them.

#include "qv_term_desktop/runtime/account/number_text.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::account {

// What a confirmation challenge is opened for.
inline constexpr std::string_view PURPOSE_TOTP_CONNECT = "totp_connect";
inline constexpr std::string_view PURPOSE_TOTP_REKEY = "totp_rekey";
inline constexpr std::string_view PURPOSE_EMAIL_CHANGE = "email_change";
inline constexpr std::string_view PURPOSE_WITHDRAWAL = "withdrawal";
inline constexpr std::string_view PURPOSE_ANTIPHISHING = "antiphishing";

// How the code of a challenge reaches the user.
inline constexpr std::string_view METHOD_TOTP = "totp";
inline constexpr std::string_view METHOD_EMAIL = "email";

// Changes that support has scheduled for a date.
inline constexpr std::string_view PENDING_EMAIL_CHANGE = "email_change";
inline constexpr std::string_view PENDING_TELEGRAM_REBIND = "telegram_rebind";

// The freeze durations offered, in hours; the first is the default choice.
inline constexpr std::array<int, 5> FREEZE_HOURS = {6, 12, 24, 48, 72};

struct TotpStatus {
    bool enabled = false;
    std::optional<QDateTime> since;
    static const wire::Schema<TotpStatus>& schema();
};

struct PendingChange {
    QString kind;
    std::optional<QDateTime> at;
    static const wire::Schema<PendingChange>& schema();
};

struct SecuritySummary {
    std::optional<QString> email;
    TotpStatus totp;
    std::optional<QDateTime> frozen_until;
    QList<PendingChange> pending;
    std::optional<QString> antiphishing;  // secret
    static const wire::Schema<SecuritySummary>& schema();
};

// A confirmation step opened for one purpose.
struct Challenge {
    QString challenge;  // the challenge id, secret
    QString purpose;
    QString method;                // METHOD_TOTP or METHOD_EMAIL
    std::optional<QString> email;  // where the code went
    std::optional<bool> code_sent;
    std::optional<std::int64_t> resend_after_s;
    std::optional<std::int64_t> expires_in_s;
    bool totp_required = false;

    bool by_mail() const { return method == QLatin1String(METHOD_EMAIL.data(), qsizetype(METHOD_EMAIL.size())); }
    // The mail could not be sent (an unknown outcome does not count).
    bool mail_failed() const { return by_mail() && code_sent == false; }
    static const wire::Schema<Challenge>& schema();
};

// A pending change of the e-mail, waiting for the code sent to the new address.
struct EmailChange {
    QString change;  // the change id, secret
    std::optional<QString> email;
    std::optional<bool> code_sent;
    std::optional<std::int64_t> resend_after_s;
    std::optional<std::int64_t> expires_in_s;

    bool mail_failed() const { return code_sent == false; }
    static const wire::Schema<EmailChange>& schema();
};

// A new authenticator key, shown once; every key field is secret.
struct TotpSetup {
    QString setup;
    QString secret;
    QString otpauth_uri;
    std::optional<std::int64_t> expires_in_s;
    static const wire::Schema<TotpSetup>& schema();
};

// One signed-in session of the account.
struct LiveSession {
    NumberText id;
    bool current = false;
    NumberText client = "desktop";
    std::optional<NumberText> app;
    std::optional<NumberText> version;
    std::optional<NumberText> os;
    std::optional<NumberText> host;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> last_seen_at;
    std::optional<NumberText> ip;
    std::optional<NumberText> country;
    static const wire::Schema<LiveSession>& schema();
};

struct SessionList {
    QList<LiveSession> sessions;
    static const wire::Schema<SessionList>& schema();
};

// The client that caused a journal event.
struct EventClient {
    std::optional<QString> app;
    std::optional<QString> version;
    std::optional<QString> os;
    std::optional<QString> host;
    static const wire::Schema<EventClient>& schema();
};

// One entry of the security journal.
struct SecurityEvent {
    NumberText id;
    NumberText event;  // the kind, e.g. "code_failures"
    std::optional<QDateTime> at;
    NumberText actor = "user";
    std::optional<EventClient> client;
    std::optional<NumberText> ip;
    std::optional<NumberText> country;
    std::vector<std::pair<QString, wire::Json>> details;
    static const wire::Schema<SecurityEvent>& schema();
};

// One page of the journal, newest first; `next_before` is the cursor of the next older page.
struct EventsPage {
    QList<SecurityEvent> events;
    std::optional<NumberText> next_before;
    static const wire::Schema<EventsPage>& schema();
};

}  // namespace qv::account
