#include "qv_term_desktop/runtime/signin/signin_client.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/wire/tree.h"

#include <QRegularExpression>

namespace qv::signin {

namespace {

using Json = nlohmann::ordered_json;

const qv::log::Module logger("qv_term_desktop.signin.client");

const QString NONCE_PATH = QStringLiteral("/auth/nonce");
const QString POLL_PATH = QStringLiteral("/auth/poll");
const QString STEP_EMAIL_PATH = QStringLiteral("/auth/step/email");
const QString STEP_CODE_PATH = QStringLiteral("/auth/step/code");
const QString STEP_RESEND_PATH = QStringLiteral("/auth/step/resend");
const QString ME_PATH = QStringLiteral("/auth/me");
const QString LOGOUT_PATH = QStringLiteral("/auth/logout");
const QString NONCE_KEY = QStringLiteral("nonce");

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString from_utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray dumped(const Json& body)
{
    return QByteArray::fromStdString(body.dump());
}

Json parsed_object(const QByteArray& body)
{
    Json tree = wire::bounded_tree(std::string_view(body.constData(), std::size_t(body.size())));
    return tree.is_object() ? tree : Json();
}

const char* transport_name(net::Transport transport)
{
    switch (transport) {
    case net::Transport::ok:
        return "ok";
    case net::Transport::not_sent:
        return "not_sent";
    case net::Transport::no_answer:
        return "no_answer";
    case net::Transport::cancelled:
        return "cancelled";
    case net::Transport::insecure:
        return "insecure";
    case net::Transport::too_large:
        return "too_large";
    }
    return "?";
}

// Qt's failure texts may quote the address with its query: the query goes, and so does the
// secret wherever it stands.
QString scrubbed(QString text, const QString& secret)
{
    // A secret of a few characters is no real credential and would only maim the text.
    if (secret.size() >= 8) {
        text.replace(secret, QStringLiteral("***"));
    }
    static const QRegularExpression query(QStringLiteral(R"(\?\S*)"));
    text.replace(query, QString());
    return text;
}

bool is_step_path(const QString& path)
{
    return path.startsWith(QStringLiteral("/auth/step/"));
}

// A refused reply: a step refused with a code is a StepRefused; any other refusal is an ApiError
// whose detail is the "detail" member of the body (raw body text for the steps, or when there is
// none).
std::exception_ptr refusal(const QString& path, const net::HttpReply& reply)
{
    const Json payload = parsed_object(reply.body);
    if (is_step_path(path) && payload.is_object()) {
        const auto code = payload.find("code");
        if (code != payload.end() && code->is_string() && !code->get_ref<const std::string&>().empty()) {
            const QString code_text = from_utf8(code->get_ref<const std::string&>());
            const auto params = payload.find("params");
            logger()->info("шаг входа {}: отказ {} с кодом {}", utf8(path), reply.status, utf8(code_text));
            return std::make_exception_ptr(StepRefused(
                reply.status, code_text, params != payload.end() && params->is_object() ? *params : Json::object()));
        }
    }
    QString detail = api::body_text(reply.body);
    if (!is_step_path(path) && payload.is_object()) {
        if (const auto it = payload.find("detail"); it != payload.end() && !it->is_null()) {
            detail = it->is_string() ? from_utf8(it->get_ref<const std::string&>()) : from_utf8(it->dump());
        }
    }
    return std::make_exception_ptr(api::ApiError(reply.status, detail));
}

}  // namespace

AuthApiClient::AuthApiClient(QString base_url, std::chrono::milliseconds timeout) : base_url_(std::move(base_url))
{
    net::ClientOptions options;
    options.base = QUrl(base_url_);
    options.timeout = timeout;
    options.max_body = MAX_REPLY_BYTES;
    http_ = net::async_client(std::move(options));
}

AuthApiClient::~AuthApiClient()
{
    aclose();
}

void AuthApiClient::aclose()
{
    if (http_ && !http_->closed()) {
        http_->close();
    }
}

async::Task<QByteArray> AuthApiClient::call(QByteArray method, QString path, std::optional<Json> body, net::Query query,
                                            net::Headers headers, QString secret)
{
    // The sign-in carries the nonce and hands out the new token: never in the clear to another
    // computer, whether or not this request has a token of its own.
    if (!net::may_carry_token(http_->options().base)) {
        logger()->warn("вход по незащищённому адресу {} не выполняется",
                       net::loggable(http_->options().base).toStdString());
        throw api::ApiError(0, qv::t(u"common.insecure_address"));
    }
    std::optional<QByteArray> bytes;
    if (body) {
        bytes = dumped(*body);
    }
    net::HttpReply reply = co_await http_->send(method, path, std::move(query), std::move(bytes), std::move(headers));
    if (reply.transport == net::Transport::cancelled) {
        throw async::Cancelled();
    }
    if (reply.transport != net::Transport::ok) {
        // The steps log only the kind of the failure; the others Qt's text without any address
        // query or the secret.
        reply.error_text = is_step_path(path) ? QString::fromLatin1(transport_name(reply.transport))
                                              : scrubbed(reply.error_text, secret);
        throw api::transport_error(reply, api::Effect::reads, method, base_url_, path);
    }
    if (!reply.is_success()) {
        std::rethrow_exception(refusal(path, reply));
    }
    if (reply.body.trimmed().isEmpty()) {
        co_return QByteArray("{}");
    }
    co_return reply.body;
}

namespace {

// Request bodies are built outside the coroutines: g++ 12 cannot take braced lists of string
// literals inside one.
Json nonce_body(const QString& nonce, Json device_meta, const std::optional<QString>& ref)
{
    Json body = {{"nonce", utf8(nonce)}, {"device_meta", std::move(device_meta)}};
    if (ref && !ref->isEmpty()) {
        body["ref"] = utf8(*ref);
    }
    return body;
}

Json ticket_body(const QString& ticket, const char* key = nullptr, const QString& value = {})
{
    Json body = {{"ticket", utf8(ticket)}};
    if (key) {
        body[key] = utf8(value);
    }
    return body;
}

net::Headers bearer(const QString& token, const QString& version = {})
{
    net::Headers headers{{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()}};
    if (!version.isEmpty()) {
        headers.append({QByteArrayLiteral("X-QV-Client-Version"), version.toUtf8()});
    }
    return headers;
}

// The e-mail and resend steps go on with a step: an outcome there is a broken answer.
LoginStep only_step(StepAnswer answer)
{
    if (auto* next = std::get_if<LoginStep>(&answer)) {
        return std::move(*next);
    }
    throw UnexpectedAnswer();
}

}  // namespace

async::Task<> AuthApiClient::register_nonce(QString nonce, Json device_meta, std::optional<QString> ref)
{
    Json body = nonce_body(nonce, std::move(device_meta), ref);
    co_await call("POST", NONCE_PATH, std::move(body), {}, {}, nonce);
}

async::Task<PollResult> AuthApiClient::poll(QString nonce)
{
    net::Query query{{NONCE_KEY, nonce}};
    const QByteArray bytes = co_await call("GET", POLL_PATH, std::nullopt, std::move(query), {}, nonce);
    co_return wire::parse<PollResult>(bytes);
}

async::Task<StepAnswer> AuthApiClient::step(QString path, Json body)
{
    const QByteArray bytes = co_await call("POST", std::move(path), std::move(body));
    const Json tree = parsed_object(bytes);
    if (tree.is_object() && tree.contains("status")) {
        co_return wire::parse<PollResult>(bytes);
    }
    co_return wire::parse<LoginStep>(bytes);
}

async::Task<LoginStep> AuthApiClient::step_email(QString ticket, QString email)
{
    Json body = ticket_body(ticket, "email", email);
    co_return only_step(co_await step(STEP_EMAIL_PATH, std::move(body)));
}

async::Task<StepAnswer> AuthApiClient::step_code(QString ticket, QString code)
{
    Json body = ticket_body(ticket, "code", code);
    co_return co_await step(STEP_CODE_PATH, std::move(body));
}

async::Task<LoginStep> AuthApiClient::step_resend(QString ticket)
{
    Json body = ticket_body(ticket);
    co_return only_step(co_await step(STEP_RESEND_PATH, std::move(body)));
}

async::Task<ProfileInfo> AuthApiClient::me(QString token, QString version)
{
    net::Headers headers = bearer(token, version);
    const QByteArray bytes = co_await call("GET", ME_PATH, std::nullopt, {}, std::move(headers), token);
    co_return wire::parse<ProfileInfo>(bytes);
}

async::Task<> AuthApiClient::logout(QString token)
{
    net::Headers headers = bearer(token);
    co_await call("POST", LOGOUT_PATH, std::nullopt, {}, std::move(headers), token);
}

}  // namespace qv::signin
