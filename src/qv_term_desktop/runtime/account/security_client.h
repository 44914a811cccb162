#pragma once

// The REST client of the account-security service (paths "/account/security..." under the
// sign-in base address): the security summary, code challenges, the authenticator, the e-mail,
// the anti-phishing phrase, the freeze, signed-in sessions and the security journal.
//
// Every summary it receives sets the process-wide freeze state exactly; every refusal with the
// code "account_frozen" extends it. Make one client per action (or load) and close it after;
// the destructor closes it as well.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/account/rest_session.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/api/errors.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace qv::account {

// A coded refusal of the service. `detail` is the bare code and the base's payload is empty:
// the screens turn code and params into their own texts.
class SecurityRefused : public api::ApiError {
public:
    SecurityRefused(int status, QString code, nlohmann::ordered_json params);

    const QString& code() const noexcept { return code_; }
    // Always an object (empty when the answer had none or sent something else).
    const nlohmann::ordered_json& params() const noexcept { return params_; }

private:
    QString code_;
    nlohmann::ordered_json params_;
};

using SecurityApiOptions = account::Options<15000>;

class SecurityApiClient {
public:
    explicit SecurityApiClient(SecurityApiOptions options);

    async::Task<SecuritySummary> summary();
    // `details` (text to text) only when given; the withdrawal passes amount and address.
    async::Task<Challenge> challenge(QString purpose,
                                     std::optional<std::vector<std::pair<QString, QString>>> details = std::nullopt);
    async::Task<Challenge> resend(QString challenge_id);
    async::Task<TotpSetup> totp_secret(QString challenge_id, QString code);
    async::Task<SecuritySummary> totp_enable(QString setup_id, QString code);
    // `totp_code` is sent only when not empty.
    async::Task<EmailChange> email_change(QString challenge_id, QString code, std::optional<QString> totp_code,
                                          QString email);
    async::Task<EmailChange> email_change_resend(QString change_id);
    async::Task<SecuritySummary> email_change_confirm(QString change_id, QString code);
    async::Task<SecuritySummary> set_antiphishing(QString challenge_id, QString code, QString phrase);
    async::Task<SecuritySummary> freeze(int hours);
    async::Task<QList<LiveSession>> sessions();
    async::Task<QList<LiveSession>> revoke_session(QString session_id);
    async::Task<QList<LiveSession>> revoke_others();
    // The newest page without a cursor; `before` only when not empty.
    async::Task<EventsPage> events(std::optional<QString> before = std::nullopt);

    void aclose() { session_.close(); }
    bool closed() const { return session_.closed(); }

private:
    // One request, its 2xx answer read as an Answer; a refusal raised as SecurityRefused when it
    // has a code, else as a bare ApiError.
    template <class Answer>
    async::Task<Answer> ask(QByteArray method, QString path, std::optional<nlohmann::ordered_json> body,
                            net::Query query = {});
    // A request answered with a summary, which then sets the freeze state.
    async::Task<SecuritySummary> summary_call(QByteArray method, QString path,
                                              std::optional<nlohmann::ordered_json> body);

    account::Session session_;
};

}  // namespace qv::account
