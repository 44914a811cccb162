#pragma once

// The plumbing that the account-area clients (account security, account service, wallet) share:
// their options, one HTTP pool per client with the bearer header, the transport-failure rule,
// JSON requests whose refusals each client turns into its own failure, and reading the bodies of
// answers. A client owns one Session and closes it when its action is over; the destructor
// closes it too, so a failing action never leaves a pool open.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/net/net.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qv::account {

using Json = nlohmann::ordered_json;

// Where a client sends its requests, the sign-in token, and how long one answer may take.
template <int DEFAULT_TIMEOUT_MS>
struct Options {
    QString base_url;
    QString token;
    std::chrono::milliseconds timeout{DEFAULT_TIMEOUT_MS};
};

// What a client makes of a reply outside 2xx: the failure to raise (logged as the client likes).
using Refusal = std::exception_ptr (*)(const QByteArray& method, const QString& base_url, const QString& path,
                                       const net::HttpReply& reply);

class Session {
public:
    // "Authorization: Bearer {token}" on every request when the token is not empty.
    Session(QString base_url, const QString& token, std::chrono::milliseconds timeout);
    template <int DEFAULT_TIMEOUT_MS>
    explicit Session(Options<DEFAULT_TIMEOUT_MS> options)
        : Session(std::move(options.base_url), options.token, options.timeout)
    {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One request. A request that got no reply (also one sent after close) raises ApiError with
    // status 0 after a warning naming method, address and the failure; closing the session while
    // the request is in flight, or cancelling the task, raises async::Cancelled. Every reply with
    // a status is returned as it came.
    async::Task<net::HttpReply> send(QByteArray method, QString path, net::Query query = {},
                                     std::optional<QByteArray> json_body = std::nullopt);
    // The same with a JSON body, sent compact, when there is one.
    async::Task<net::HttpReply> send_json(QByteArray method, QString path, std::optional<Json> body,
                                          net::Query query = {});
    // The same, answered with the JSON text of a 2xx body ("{}" when it is empty); the failure
    // that `refusal` makes of any other reply is raised.
    async::Task<QByteArray> call(Refusal refusal, QByteArray method, QString path, std::optional<Json> body,
                                 net::Query query = {});

    void close();
    bool closed() const;
    const QString& base_url() const { return base_url_; }

private:
    QString base_url_;
    std::unique_ptr<net::HttpClient> http_;
};

// The body of a 2xx answer as JSON text: "{}" when it is empty or only blanks.
QByteArray success_json(const net::HttpReply& reply);
// The body read as JSON when it is an object, else an empty object (unreadable counts as none).
Json object_or_empty(const QByteArray& body);
// The body of a request: compact JSON.
QByteArray body_bytes(const Json& body);
// A text member of a JSON object: a string as it is, another non-null value as compact JSON;
// none when absent or null.
std::optional<QString> member_text(const Json& object, const char* key);
// Text between Qt and JSON.
QString from_utf8(const std::string& text);
std::string utf8(const QString& text);

}  // namespace qv::account
