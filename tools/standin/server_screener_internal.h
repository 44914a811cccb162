#pragma once

// What the two halves of the stand-in's screener share: its refusal and reading requests.

#include "server_http.h"

#include "qv_term_desktop/runtime/screener/screener_client.h"

#include "qv_term_desktop/wire/json.h"
#include "qv_term_desktop/wire/model.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace qv::standin::screener_side {

inline constexpr int MAX_ALERTS = 20;

// A refusal as the screener words it: status, code, detail, params and a Retry-After.
struct Refusal {
    int status = 400;
    QString code;
    std::string detail;
    QByteArray params_json;
    int retry_after = 0;
};

[[noreturn]] inline void refuse(int status, const char* code, std::string detail, QByteArray params = {})
{
    throw Refusal{status, QString::fromLatin1(code), std::move(detail), std::move(params), 0};
}

// The request's JSON body as an object (an empty one when there is none).
wire::Json body_of(const HttpRequest& request);
std::int64_t int_member(const wire::Json& body, const char* key);
QString text_member(const wire::Json& body, const char* key);
std::int64_t int_text(const QString& text);
QString query_text(const HttpRequest& request, const char* key);
// The first text of a list member ("market_types": ["cex_perp"]), or empty.
QString first_text(const wire::Json& body, const char* key);

template <class T>
HttpResponse ok(const T& value)
{
    return HttpResponse{200, QByteArray::fromStdString(wire::dump(value))};
}

inline HttpResponse ok_json(const wire::Json& value)
{
    return HttpResponse{200, QByteArray::fromStdString(value.dump())};
}

}  // namespace qv::standin::screener_side
