/*
 * Turns each account-security action into one request over the shared session. ask sends it and
 * parses the 2xx body into the wanted type; summary_call wraps ask for answers that carry a
 * summary and copies the freeze end into the process-wide state. Refusals take another way: the
 * session hands the reply to refusal, which passes the code to the freeze state and builds the
 * exception that the caller sees.
 */
#include "qv_term_desktop/runtime/account/security_client.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/wire/model.h"

namespace qv::account {

namespace {

using Json = nlohmann::ordered_json;

const qv::log::Module logger("qv_term_desktop.account_security.client");

// A code that is missing, empty or not a string counts as none and leads to a bare ApiError with
// the status and no text. Only coded refusals reach the freeze state.
std::exception_ptr refusal(const QByteArray& method, const QString&, const QString& path, const net::HttpReply& reply)
{
    const Json payload = account::object_or_empty(reply.body);
    const auto code = payload.find("code");
    if (code != payload.end() && code->is_string() && !code->get_ref<const std::string&>().empty()) {
        const QString code_text = account::from_utf8(code->get_ref<const std::string&>());
        const auto params_it = payload.find("params");
        // Params of any other type are replaced by an empty object, so the exception can be read
        // without a type check.
        Json params = params_it != payload.end() && params_it->is_object() ? *params_it : Json::object();
        logger()->info("{} {}: отказ {} с кодом {}", method.toStdString(), utf8(path), reply.status, utf8(code_text));
        // This has to run before the next line moves params into the exception.
        state::note_frozen(code_text, params);
        return std::make_exception_ptr(SecurityRefused(reply.status, code_text, std::move(params)));
    }
    logger()->warn("{} {}: ответ {} без кода отказа", method.toStdString(), utf8(path), reply.status);
    return std::make_exception_ptr(api::ApiError(reply.status, QString()));
}

}  // namespace

// The base is initialised before the members, so it gets a copy of the code first and only then is
// the code moved into code_.
SecurityRefused::SecurityRefused(int status, QString code, Json params)
    : api::ApiError(status, code),
      code_(std::move(code)),
      params_(params.is_object() ? std::move(params) : Json::object())
{}

SecurityApiClient::SecurityApiClient(SecurityApiOptions options) : session_(std::move(options))
{}

// The coroutine reaches session_ through this, so the client must outlive the task. A refusal is
// thrown out of session_.call, which means only 2xx bodies get to the parser.
template <class Answer>
async::Task<Answer> SecurityApiClient::ask(QByteArray method, QString path, std::optional<Json> body, net::Query query)
{
    const QByteArray bytes =
        co_await session_.call(&refusal, std::move(method), std::move(path), std::move(body), std::move(query));
    co_return wire::parse<Answer>(bytes);
}

async::Task<SecuritySummary> SecurityApiClient::summary_call(QByteArray method, QString path, std::optional<Json> body)
{
    // An answer to a request that began before another change of the freeze is stale.
    const auto since = state::freeze_state().stamp();
    SecuritySummary summary = co_await ask<SecuritySummary>(std::move(method), std::move(path), std::move(body));
    // Reached only on success. If the request throws, the freeze state is changed by refusal
    // alone, if at all.
    state::freeze_state().set_until(summary.frozen_until, since);
    co_return summary;
}

async::Task<SecuritySummary> SecurityApiClient::summary()
{
    co_return co_await summary_call("GET", QStringLiteral("/account/security"), std::nullopt);
}

// Without details the member is left out of the body, not sent as null; a list that is given but
// empty sends an empty object. If a key occurs twice, the last value wins.
async::Task<Challenge> SecurityApiClient::challenge(QString purpose,
                                                    std::optional<std::vector<std::pair<QString, QString>>> details)
{
    // The double braces matter: a list of pairs that start with a string becomes a JSON object,
    // here {"purpose": ...}.
    Json body = {{"purpose", utf8(purpose)}};
    if (details) {
        Json map = Json::object();
        for (const auto& [key, value] : *details) {
            map[utf8(key)] = utf8(value);
        }
        body["details"] = std::move(map);
    }
    co_return co_await ask<Challenge>("POST", QStringLiteral("/account/security/challenge"), std::move(body));
}

// The answer is read as a full Challenge again, just like the first one.
async::Task<Challenge> SecurityApiClient::resend(QString challenge_id)
{
    Json body = {{"challenge", utf8(challenge_id)}};
    co_return co_await ask<Challenge>("POST", QStringLiteral("/account/security/challenge/resend"), std::move(body));
}

// The first of two requests: this one sends a challenge id and code and returns a TotpSetup, then
// totp_enable sends a setup id and code and returns a summary. Only the second updates the freeze
// state on success.
async::Task<TotpSetup> SecurityApiClient::totp_secret(QString challenge_id, QString code)
{
    Json body = {{"challenge", utf8(challenge_id)}, {"code", utf8(code)}};
    co_return co_await ask<TotpSetup>("POST", QStringLiteral("/account/security/totp/secret"), std::move(body));
}

async::Task<SecuritySummary> SecurityApiClient::totp_enable(QString setup_id, QString code)
{
    Json body = {{"setup", utf8(setup_id)}, {"code", utf8(code)}};
    co_return co_await summary_call("POST", QStringLiteral("/account/security/totp/enable"), std::move(body));
}

// Success returns an EmailChange, not a summary, so the freeze state stays as it was until
// email_change_confirm brings one.
async::Task<EmailChange> SecurityApiClient::email_change(QString challenge_id, QString code,
                                                         std::optional<QString> totp_code, QString email)
{
    Json body = {{"challenge", utf8(challenge_id)}, {"code", utf8(code)}, {"email", utf8(email)}};
    // None and empty text are treated alike, so a blank input field is not sent as a code.
    if (totp_code && !totp_code->isEmpty()) {
        body["totp_code"] = utf8(*totp_code);
    }
    co_return co_await ask<EmailChange>("POST", QStringLiteral("/account/security/email/change"), std::move(body));
}

async::Task<EmailChange> SecurityApiClient::email_change_resend(QString change_id)
{
    Json body = {{"change", utf8(change_id)}};
    co_return co_await ask<EmailChange>("POST", QStringLiteral("/account/security/email/change/resend"),
                                        std::move(body));
}

async::Task<SecuritySummary> SecurityApiClient::email_change_confirm(QString change_id, QString code)
{
    Json body = {{"change", utf8(change_id)}, {"code", utf8(code)}};
    co_return co_await summary_call("POST", QStringLiteral("/account/security/email/change/confirm"), std::move(body));
}

// The phrase goes out as given; it is neither trimmed nor measured here.
async::Task<SecuritySummary> SecurityApiClient::set_antiphishing(QString challenge_id, QString code, QString phrase)
{
    Json body = {{"challenge", utf8(challenge_id)}, {"code", utf8(code)}, {"phrase", utf8(phrase)}};
    co_return co_await summary_call("POST", QStringLiteral("/account/security/antiphishing"), std::move(body));
}

// The hours are sent without a range check. The end of the freeze is taken from the returned
// summary, not worked out from the hours and the local clock.
async::Task<SecuritySummary> SecurityApiClient::freeze(int hours)
{
    Json body = {{"hours", hours}};
    co_return co_await summary_call("POST", QStringLiteral("/account/security/freeze"), std::move(body));
}

async::Task<QList<LiveSession>> SecurityApiClient::sessions()
{
    const SessionList list =
        co_await ask<SessionList>("GET", QStringLiteral("/account/security/sessions"), std::nullopt);
    co_return list.sessions;
}

// Returns the list from the answer itself, so a caller can replace the one it shows without
// calling sessions() again.
async::Task<QList<LiveSession>> SecurityApiClient::revoke_session(QString session_id)
{
    Json body = {{"session_id", utf8(session_id)}};
    const SessionList list =
        co_await ask<SessionList>("POST", QStringLiteral("/account/security/sessions/revoke"), std::move(body));
    co_return list.sessions;
}

// No body is sent at all, not even "{}", since the path alone says what to do.
async::Task<QList<LiveSession>> SecurityApiClient::revoke_others()
{
    const SessionList list =
        co_await ask<SessionList>("POST", QStringLiteral("/account/security/sessions/revoke_others"), std::nullopt);
    co_return list.sessions;
}

// None and an empty cursor both ask for the newest page, so a caller can pass on what it holds
// without testing it.
async::Task<EventsPage> SecurityApiClient::events(std::optional<QString> before)
{
    net::Query query;
    if (before && !before->isEmpty()) {
        query.append({QStringLiteral("before"), *before});
    }
    co_return co_await ask<EventsPage>("GET", QStringLiteral("/account/security/events"), std::nullopt,
                                       std::move(query));
}

}  // namespace qv::account
