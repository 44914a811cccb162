/*
 * Turns values into JSON replies and reads request bodies leniently, so that handlers contain
 * little but their own rules. Readers report a missing member and one of the wrong type in the
 * same way, leaving the caller to pick a default or refuse. Refusals leave by throw, so code
 * calling them needs a handler above it that catches HttpResponse.
 */
#pragma once

// The pieces every desk of the account side answers with: JSON replies, refusals (plain and
// coded) and the members it reads of a JSON body. A refusal is thrown as the HttpResponse to send.

#include "server_http.h"

#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/json.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace qv::standin::desk_replies {

using wire::Decimal;
using wire::Json;

inline QDateTime at(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

template <class T>
inline HttpResponse ok(const T& value)
{
    return HttpResponse{200, QByteArray::fromStdString(wire::dump(value))};
}

inline HttpResponse ok_json(const Json& value)
{
    return HttpResponse{200, QByteArray::fromStdString(value.dump())};
}

[[noreturn]] inline void not_found()
{
    throw HttpResponse{404, refusal_body("unknown operation")};
}

// An empty or blank body counts as {}, so operations without arguments need none. Parsing is told
// not to throw and marks bad text as discarded; valid JSON of another kind, such as [1], is
// refused too.
inline Json body_of(const HttpRequest& r)
{
    if (r.body.trimmed().isEmpty()) {
        return Json::object();
    }
    Json body = Json::parse(r.body.begin(), r.body.end(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        throw HttpResponse{422, refusal_body("the body is not a JSON object")};
    }
    return body;
}

inline QString text_of(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// True needs a JSON true: 1 and "true" both read as false.
inline bool bool_of(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

// A number written as 60.0 is a float in JSON terms and yields nothing, the same as an absent
// member.
inline std::optional<std::int64_t> int_of(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_number_integer() ? std::optional<std::int64_t>(it->get<std::int64_t>())
                                                       : std::nullopt;
}

inline std::optional<Decimal> decimal_of(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !(it->is_string() || it->is_number())) {
        return std::nullopt;
    }
    // A JSON number is read from its printed text, so 0.1 arrives as "0.1" and not as the long
    // expansion of a double.
    return Decimal::parse(it->is_string() ? it->get<std::string>() : it->dump());
}

[[noreturn]] inline void coded(int status, const char* code, const std::string& detail, Json params = Json::object())
{
    throw HttpResponse{status,
                       refusal_body(detail, QString::fromLatin1(code), QByteArray::fromStdString(params.dump()))};
}

}  // namespace qv::standin::desk_replies
