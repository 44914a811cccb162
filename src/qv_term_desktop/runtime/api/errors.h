#pragma once

// The one failure that every remote call reaches the screens with: its detail is already the
// text to show.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QStringView>

#include <exception>
#include <functional>

namespace qv::net {
struct HttpReply;
}

namespace qv::api {

class ApiError : public std::exception {
public:
    // A payload that is not a JSON object becomes an empty object.
    ApiError(int status, QString detail, nlohmann::ordered_json payload = nlohmann::ordered_json::object());

    // The reply's HTTP status; 0 when no reply came.
    int status() const noexcept { return status_; }
    // The text to show; also what().
    const QString& detail() const noexcept { return detail_; }
    // The refused reply's JSON object (`code`, `params`, `detail`, ...); empty when there was
    // none.
    const nlohmann::ordered_json& payload() const noexcept { return payload_; }
    // The payload's `code` when it is a text, else empty.
    QString code() const;
    // The payload's `params` when it is an object, else an empty object.
    nlohmann::ordered_json params() const;

    const char* what() const noexcept override { return what_.constData(); }

private:
    int status_ = 0;
    QString detail_;
    nlohmann::ordered_json payload_;
    QByteArray what_;
};

// How a request that got no reply is described:
//   before it left (refused, name, TLS):  "common.no_connection"
//   after it left, on an operation that changes something:  "common.no_answer_maybe_done"
//   a reply whose body was too large to take:  "api.err.reply_too_large"
enum class Effect { reads, changes };

// The ApiError of a request that got no reply (status 0, empty payload); logs one warning with
// the method, the address and Qt's text. The freeze state is not told.
ApiError transport_error(const net::HttpReply& reply, Effect effect, QByteArrayView method, const QString& base,
                         const QString& path);

// The most of a reply's raw body that is ever shown to a user: its first line, trimmed, at most
// BODY_TEXT_MAX characters (a refusal without a "detail" may be a whole page, or megabytes).
inline constexpr qsizetype BODY_TEXT_MAX = 300;
QString body_text(const QByteArray& body);

// The ApiError of a reply outside 2xx (the text from the refusal code, the service's detail or a
// generic text). The freeze state is told of the code and its params first. `method` and `path`
// are for the log only ("?" when empty).
ApiError refused_error(int status, const QByteArray& body, QByteArrayView method = {}, const QString& path = {});

// Told of every refusal a service sends, before the failure is raised, so that state kept by a
// higher layer (the account's freeze) learns of it first; that layer installs it at start-up.
using RefusalHook = std::function<void(QStringView code, const nlohmann::ordered_json& params)>;
void set_refusal_hook(RefusalHook hook);
// Hands a refusal to the installed hook (if any).
void report_refusal(QStringView code, const nlohmann::ordered_json& params);

}  // namespace qv::api
