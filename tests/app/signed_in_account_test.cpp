/*
 * Checks how the signed-in account is shown and what the account menu's hooks do, on a real
 * session store and manager with a loopback service behind them. The fixture stores two accounts,
 * one with names and one without. The hooks act through the manager and report a restart by
 * calling a function, which here only counts.
 */
#include "qv_term_desktop/app/signed_in_account.h"

#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "runtime/identity/identity_fixture.h"
#include "support/event_pump.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QObject>

using namespace qv;
using namespace qv::service_test;
using identity::SecretFile;
using identity::SessionStore;
using identity::StoredSession;
using testkit::HttpResponse;

namespace {

class SignedInAccountTest : public identity::test::SecretsFolderTest {
protected:
    SignedInAccountTest()
    {
        // The folder must exist before the first upsert, since the store keeps its sessions in a
        // file there.
        QDir().mkpath(secrets());
        store.upsert(stored(1, QStringLiteral("Ann"), QStringLiteral("Lee")));
        store.upsert(stored(2, std::nullopt, std::nullopt));
    }

    // The id makes the other values predictable: 1 gives the uid "u1" and the token "tok-1".
    static StoredSession stored(qint64 id, std::optional<QString> first, std::optional<QString> last)
    {
        StoredSession s;
        s.profile_id = id;
        s.uid = QStringLiteral("u%1").arg(id);
        s.token = QStringLiteral("tok-%1").arg(id);
        s.first_name = std::move(first);
        s.last_name = std::move(last);
        s.timezone = 120;
        return s;
    }

    // The order matters: the client needs the server's address, and the manager is built on the
    // client and the store.
    testkit::LoopbackHttpServer server;
    signin::AuthApiClient client{server.base(), std::chrono::milliseconds(5000)};
    SessionStore store{SecretFile(path("sessions.json")), session_cipher};
    signin::SessionManager manager{client, store, QStringLiteral("@QvBot")};
    QObject context;
    int restarts = 0;
};

}  // namespace

TEST_F(SignedInAccountTest, ShowsTheStoredAccountsAndTheActiveOnesLinksAndZone)
{
    manager.switch_to(1);
    app::SignedInAccount account(manager, QStringLiteral("@QvBot"));
    ASSERT_TRUE(account.active());
    EXPECT_EQ(account.active()->display_name, QStringLiteral("Ann Lee"));
    EXPECT_EQ(account.name_text(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(account.sessions().size(), 2);
    EXPECT_EQ(account.active_timezone(), 120);
    EXPECT_TRUE(account.bot_referral_link().endsWith(QStringLiteral("start=ref_u1")));
    // The account object was made before this switch, so its name must follow the manager and not
    // a copy taken at construction.
    manager.switch_to(2);
    EXPECT_EQ(account.name_text(), QStringLiteral("u2")) << "the uid without names";
}

TEST_F(SignedInAccountTest, SignOutRunsOnceAtATimeAndRestartsAfterIt)
{
    manager.switch_to(1);
    // The delayed answer keeps the first sign-out running while the second call comes in.
    server.route("POST", "/auth/logout", HttpResponse::json("{}").delayed(200));
    auto hooks = app::account_hooks(manager, &context, [this] { ++restarts; }, {});
    hooks.on_logout(1);
    hooks.on_logout(1);  // ignored: the first is still running
    testkit::wait_until([this] { return restarts > 0; }, 5000);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(server.requests().size(), 1);
    ASSERT_EQ(store.list().size(), 1);
    EXPECT_EQ(store.list().front().profile_id, 2);
}

TEST_F(SignedInAccountTest, SwitchingRestartsOnlyForAStoredAccountAndAddingOnlyAfterASignIn)
{
    bool added = false;
    auto hooks = app::account_hooks(
        manager, &context, [this] { ++restarts; }, [&added]() -> async::Task<bool> { co_return added; });
    // Checked without pumping events, so on_switch has to finish its work before it returns.
    hooks.on_switch(99);
    EXPECT_EQ(restarts, 0) << "an unknown account";
    hooks.on_switch(2);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(manager.active()->profile_id, 2);
    hooks.on_add();
    // on_add waits for a coroutine, so events must run before the unchanged count means anything.
    // added is captured by reference, which lets the same hooks succeed later.
    testkit::pump();
    EXPECT_EQ(restarts, 1) << "the sign-in was closed";
    added = true;
    hooks.on_add();
    testkit::wait_until([this] { return restarts > 1; }, 2000);
    EXPECT_EQ(restarts, 2);
}
