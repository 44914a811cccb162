#pragma once

// The plumbing that the account-area clients (account security, account service, wallet) share:
// one HTTP pool per client with the bearer header, the transport-failure rule, and reading the
// bodies of answers. A client owns one Session and closes it when its action is over; the
// destructor closes it too, so a failing action never leaves a pool open.

#include "qv_term_desktop/api/errors.h"
#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/net.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace qv::rest_session {

using Json = nlohmann::ordered_json;

class Session {
public:
    // "Authorization: Bearer {token}" on every request when the token is not empty.
    Session(QString base_url, const QString& token, std::chrono::milliseconds timeout);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One request. A request that got no reply (also one sent after close) raises ApiError with
    // status 0 after a warning naming method, address and the failure; closing the session while
    // the request is in flight, or cancelling the task, raises async::Cancelled. Every reply with
    // a status is returned as it came.
    async::Task<net::HttpReply> send(QByteArray method, QString path, net::Query query = {},
                                     std::optional<QByteArray> json_body = std::nullopt);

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
QString from_utf8(const std::string& text);

}  // namespace qv::rest_session
