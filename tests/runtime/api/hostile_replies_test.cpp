// Replies built to break the client: nesting that would overflow the stack when a tree is
// copied or printed, and chunk framing that breaks after a valid body. The client answers each
// with a clear failure and goes on working.

#include "support/api_client_fixture.h"
#include "support/hostile_http_server.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/wire/validation_error.h"

using namespace qv;
using test::SID;
using testkit::HttpResponse;

namespace {

QByteArray nested(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

class HostileReplies : public test::CoreClientTest {};

TEST_F(HostileReplies, DeepRefusalsAreRefusedBeforeAnythingRecurses)
{
    const QByteArray deep = nested(100000);
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"a deep detail followed by another member", "{\"detail\":" + deep + ",\"code\":\"x\"}"},
        {"a deep detail alone", "{\"detail\":" + deep + "}"},
        {"deep params", "{\"code\":\"mandate_refused\",\"params\":{\"reason\":" + deep + "}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/accounts", HttpResponse::json(c.body, 400));
        const api::ApiError error = test::api_error_of(client->accounts());
        EXPECT_EQ(error.status(), 400);
        // No JSON object was taken from the body: the payload is empty, the text is the body's.
        EXPECT_TRUE(error.payload().empty());
        EXPECT_TRUE(error.code().isEmpty());
        EXPECT_FALSE(error.detail().isEmpty());
    }
    // Nesting within the limit is still read.
    server.route("GET", "/accounts", HttpResponse::json("{\"detail\":" + nested(200) + ",\"code\":\"x\"}", 400));
    EXPECT_EQ(test::api_error_of(client->accounts()).code(), QStringLiteral("x"));
}

TEST_F(HostileReplies, ADeepSuccessBodyIsAValidationError)
{
    server.route("POST", "/strategies/" + test::SID_TEXT + "/unarchive", HttpResponse::json(nested(100000)));
    const auto error = task_test::failure<wire::ValidationError>(client->unarchive_strategy(SID));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rule(), "json_depth");
}

TEST_F(HostileReplies, ABrokenChunkedListIsNeverAnEmptyList)
{
    testkit::HostileHttpServer hostile;
    hostile.script({{testkit::HostileHttpServer::chunked_head() + "2\r\n[]\r\n"}, {"zz\r\n", 50}});
    api::CoreApiClient broken(hostile.base(), QStringLiteral("tok"), 3.0);
    const api::ApiError error = test::api_error_of(broken.list_strategies());
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.detail(), t(u"common.no_connection"));
}

TEST_F(HostileReplies, AReplyAboveTheLimitSaysSo)
{
    testkit::HostileHttpServer hostile;
    hostile.script({{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(net::DEFAULT_MAX_BODY + 1) + "\r\n\r\n["}},
                   testkit::HostileHttpServer::End::Keep);
    api::CoreApiClient big(hostile.base(), QStringLiteral("tok"), 5.0);
    const api::ApiError error = test::api_error_of(big.accounts());
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.detail(), t(u"api.err.reply_too_large"));
}

}  // namespace
