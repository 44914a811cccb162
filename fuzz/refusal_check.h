#pragma once

// The check for a service's refusal reader: on any body with any error status it gives a text
// to show, and one in proportion.

#include "fuzz_target.h"
#include "qv_term_desktop/runtime/net/net.h"

#include <QByteArray>

#include <string_view>

namespace qv::fuzz {

template <class Refusal>
void check_refusal(unsigned char pick, std::string_view body, Refusal refusal)
{
    qv::net::HttpReply reply;
    reply.status = 400 + pick % 200;
    reply.body = QByteArray(body.data(), qsizetype(body.size()));
    const auto error = refusal(reply);
    check(!error.detail().isEmpty(), "a refusal without a text");
    check(error.detail().size() <= 100000, "a refusal text out of proportion");
}

}  // namespace qv::fuzz
