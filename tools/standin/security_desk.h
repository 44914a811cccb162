#pragma once

// The account-security side of the stand-in: the summary, code challenges (the code 123456 is
// taken; a wrong one costs an attempt, and a challenge runs out after five wrong codes or ten
// minutes), resending with its wait, the authenticator with a real key whose codes are checked as
// authenticator apps make them, the e-mail change with its refusals, the anti-phishing phrase,
// the freeze with an end time, the sessions and the journal with pages.

#include "server_http.h"

#include "qv_term_desktop/runtime/account/security_records.h"

#include "sim_random.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace qv::standin {

// The time-based one-time code (six digits, 30 s steps) of a base32 key at a moment.
QString totp_code(const QString& base32_key, std::int64_t unix_s);
// The bytes of a base32 text (upper or lower case, padding and blanks ignored); none for others.
std::optional<QByteArray> base32_bytes(const QString& text);

class SecurityDesk {
public:
    static constexpr const char* GOOD_CODE = "123456";
    static constexpr int ATTEMPTS = 5;
    static constexpr std::int64_t CHALLENGE_TTL_MS = 600000;
    static constexpr std::int64_t RESEND_AFTER_S = 60;
    // A new address that belongs to another account.
    static constexpr const char* TAKEN_EMAIL = "taken@example.com";

    SecurityDesk(std::uint64_t seed, std::int64_t now_ms);

    // `parts` is the path after "/account/security", split on slashes.
    HttpResponse handle(const HttpRequest& request, const QString& tail, std::int64_t now_ms);
    bool frozen(std::int64_t now_ms) const;
    // Throws the "account_frozen" refusal while frozen.
    void refuse_if_frozen(std::int64_t now_ms) const;
    void log_event(const char* kind, std::int64_t now_ms);
    // Lends the held challenges (id to purpose) to a desk that confirms with them; the ones it
    // uses up are dropped here too, also when it refuses.
    HttpResponse confirm_with(const std::function<HttpResponse(std::map<QString, QString>&)>& use);

private:
    struct Pending {
        QString purpose;
        std::int64_t expires_ms = 0;
        std::int64_t resend_at_ms = 0;
        int attempts = ATTEMPTS;
    };
    struct Setup {
        QString secret;
        bool rekey = false;
        int attempts = ATTEMPTS;
    };

    qv::account::Challenge challenge_reply(const QString& id, const Pending& pending) const;
    // Checks the code of a held challenge for the purpose; a wrong code costs an attempt.
    void check_challenge(const QString& id, const QString& purpose, const QString& code, std::int64_t now);
    bool code_ok(const QString& code) const;
    void check_totp(const QString& secret, const QString& code, int& attempts);
    QString new_id(const char* prefix);

    Rng rng_;
    qv::account::SecuritySummary summary_;
    QString totp_secret_;  // of the connected authenticator
    QList<qv::account::LiveSession> sessions_;
    QList<qv::account::SecurityEvent> events_;  // newest first
    std::map<QString, Pending> challenges_;
    std::map<QString, Pending> email_changes_;
    std::map<QString, QString> change_addresses_;
    std::map<QString, Setup> setups_;
    std::int64_t next_id_ = 100;
};

}  // namespace qv::standin
