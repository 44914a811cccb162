// Replies nested 50,000 levels deep (100 KB) to each way the account-side clients read a reply:
// a record, a member of any JSON value, a reply kept as a tree, a refusal. None may cost the
// stack: a skipped member is passed over, anything kept as a tree is refused first.

#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/account/wallet_client.h"
#include "qv_term_desktop/wire/validation_error.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace qv;
using namespace qv::service_test;

namespace {

// The brackets balance, so this is well-formed JSON and a refusal cannot come from broken syntax.
const QByteArray DEEP = QByteArray(50000, '[') + QByteArray(50000, ']');

// How a call ended: "read", "json_depth" (a validation rule) or "refused 400" (an ApiError).
std::string outcome_of(async::Task<> task)
{
    // Other exception types pass through and fail the test. A rule() other than the depth one,
    // such as "type", is returned the same way.
    try {
        run(std::move(task));
        return "read";
    } catch (const wire::ValidationError& e) {
        return e.rule();
    } catch (const api::ApiError& e) {
        return "refused " + std::to_string(e.status());
    }
}

struct DeepCase {
    const char* name;
    QByteArray method;
    QString path;
    HttpResponse response;
    // Takes the address as an argument because the table is built apart from the call. The
    // coroutines hold it by reference, so it must live until the task has run.
    std::function<async::Task<>(const QString& base)> call;
    std::string outcome;
};

qv::account::AccountApiClient account_client(const QString& base)
{
    qv::account::AccountApiOptions options;
    options.base_url = base;
    options.token = QStringLiteral("tok");
    options.lang = [] { return QStringLiteral("en"); };
    return qv::account::AccountApiClient(std::move(options));
}

class DeepReplies : public ServiceTest {};

}  // namespace

TEST_F(DeepReplies, AreSkippedOrRefusedOnEveryReaderPath)
{
    // The nested part sits under a key the meta record does not know, so a record reader can skip
    // it; as an error body, it must not hide the HTTP status.
    const QByteArray deep_member = "{\"a\": " + DEEP + ", \"legs\": []}";
    // The expected outcome depends on how the reply is read: skipping an unknown member succeeds,
    // and keeping it as a tree gives "json_depth". A refusal keeps its status whatever the body
    // holds.
    const DeepCase cases[] = {
        {"account record with a deep member it skips", "GET", "/account/meta", HttpResponse::json(deep_member),
         [](const QString& base) -> async::Task<> {
             // The client is a local of the coroutine, so it stays alive in the coroutine's frame
             // while the call is suspended.
             auto api = account_client(base);
             co_await api.meta();
         },
         "read"},
        {"account reply read as a tree", "POST", "/account/timezone",
         HttpResponse::json("{\"a\": " + DEEP + ", \"timezone\": 60}"),
         [](const QString& base) -> async::Task<> {
             // The timezone member is fine in itself, but the whole reply becomes a tree, so the
             // deep neighbour fails it.
             auto api = account_client(base);
             co_await api.set_timezone(60);
         },
         "json_depth"},
        {"account refusal", "GET", "/account/meta", HttpResponse::json(deep_member, 400),
         [](const QString& base) -> async::Task<> {
             auto api = account_client(base);
             co_await api.meta();
         },
         "refused 400"},
        {"security event details of any value", "GET", "/account/security/events",
         HttpResponse::json("{\"events\":[{\"id\":7,\"event\":\"x\",\"details\":{\"count\":" + DEEP + "}}]}"),
         [](const QString& base) -> async::Task<> {
             // The details accept any JSON value and are kept, so the depth counts here although
             // the rest is a record.
             qv::account::SecurityApiClient api({base, QStringLiteral("tok"), std::chrono::milliseconds(10000)});
             co_await api.events();
         },
         "json_depth"},
        {"security refusal", "GET", "/account/security", HttpResponse::json(deep_member, 403),
         [](const QString& base) -> async::Task<> {
             qv::account::SecurityApiClient api({base, QStringLiteral("tok"), std::chrono::milliseconds(10000)});
             co_await api.summary();
         },
         "refused 403"},
        {"wallet record that is all nesting", "GET", "/wallet/commission", HttpResponse::json(DEEP),
         [](const QString& base) -> async::Task<> {
             // The body is an array where the record needs an object, so the reader stops at the
             // wrong type before depth matters.
             qv::account::WalletApiClient api({base, QStringLiteral("tok"), std::chrono::milliseconds(10000)});
             co_await api.get_balance();
         },
         "type"},
        {"wallet refusal", "GET", "/wallet/commission", HttpResponse::json(deep_member, 400),
         [](const QString& base) -> async::Task<> {
             qv::account::WalletApiClient api({base, QStringLiteral("tok"), std::chrono::milliseconds(10000)});
             co_await api.get_balance();
         },
         "refused 400"},
    };
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a path, so the route is set just before its own call and replaces
        // the one before.
        server.route(c.method, c.path, c.response);
        // The temporary from base() lives to the end of this expression, by which time outcome_of
        // has run the task to its end.
        EXPECT_EQ(outcome_of(c.call(base())), c.outcome);
    }
}
