#pragma once

// The REST client of the sign-in service: registers a one-time login nonce, polls for the user's
// confirmation in the chat bot, passes the further steps (an e-mail address, a code, a new code),
// reads the signed-in profile and ends a session on the server. One instance serves the whole
// process. The nonce is a credential until the sign-in is confirmed: nothing here writes it (or a
// query that holds it) to the log. Refusals of this service never reach the account's freeze.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/signin/signin_records.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace qv::signin {

// The largest reply this service is expected to send; a longer one is no answer.
inline constexpr qint64 MAX_REPLY_BYTES = 256 * 1024;

// What a code step may be answered with: the next step, or the outcome of the sign-in.
using StepAnswer = std::variant<LoginStep, PollResult>;

class AuthApiClient {
public:
    explicit AuthApiClient(QString base_url, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    virtual ~AuthApiClient();
    AuthApiClient(const AuthApiClient&) = delete;
    AuthApiClient& operator=(const AuthApiClient&) = delete;

    // Every operation fails with api::ApiError: status 0 when no reply came, else the service's
    // status; a reply that is not JSON or not the expected record fails with
    // wire::ValidationError. The step requests fail with StepRefused when refused with a code.
    // Cancelling the running task (or closing the client) ends a request with async::Cancelled.

    // POST /auth/nonce; "ref" is sent only when given and not empty.
    async::Task<> register_nonce(QString nonce, nlohmann::ordered_json device_meta,
                                 std::optional<QString> ref = std::nullopt);
    // GET /auth/poll?nonce=...
    async::Task<PollResult> poll(QString nonce);
    async::Task<LoginStep> step_email(QString ticket, QString email);
    async::Task<StepAnswer> step_code(QString ticket, QString code);
    async::Task<LoginStep> step_resend(QString ticket);
    // GET /auth/me with the token; the client-version header only when `version` is not empty.
    async::Task<ProfileInfo> me(QString token, QString version = {});
    // POST /auth/logout with the token, no body.
    async::Task<> logout(QString token);

    // Closes the connection pool: requests in flight end with async::Cancelled, later ones fail
    // as sent without a reply.
    void aclose();
    const QString& base_url() const { return base_url_; }

private:
    // One request answered with the JSON text of a 2xx body ("{}" when empty). `secret` is left
    // out of whatever is logged of a failure.
    async::Task<QByteArray> call(QByteArray method, QString path, std::optional<nlohmann::ordered_json> body,
                                 net::Query query = {}, net::Headers headers = {}, QString secret = {});
    async::Task<StepAnswer> step(QString path, nlohmann::ordered_json body);

    QString base_url_;
    std::unique_ptr<net::HttpClient> http_;
};

}  // namespace qv::signin
