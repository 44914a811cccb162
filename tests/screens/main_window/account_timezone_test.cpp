/*
 * Checks how the account's time zone is changed, reloaded and offered for choice, with a loopback
 * server as the service and a fake session as the stored profile. An offset the service accepts
 * goes two ways: into the session, and into the offset that qv::text holds for the whole process.
 * A refusal must leave both untouched and become a note for the user. Because the published offset
 * is global, the fixture resets it around each test.
 */
#include "qv_term_desktop/screens/main_window/account_timezone.h"
#include "qv_term_desktop/screens/main_window/settings_view.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include "support/event_pump.h"
#include "support/loopback_http_server.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>

using namespace qv;
using namespace qv::screens::main_window;
using testkit::HttpResponse;

namespace {

// remember_timezone also writes `stored`, so a later reload reads back what a change has saved.
// `remembered` keeps the history and shows when nothing was saved at all.
class FakeSession : public TimezoneSession {
public:
    QString token = QStringLiteral("tok");
    std::optional<int> stored;
    int refreshes = 0;
    QList<int> remembered;
    QString active_token() const override { return token; }
    std::optional<int> active_timezone() const override { return stored; }
    // Finishes at once and leaves `stored` alone, so a reload sees exactly what the test or an
    // earlier change put there.
    async::Task<> refresh_active_profile() override
    {
        ++refreshes;
        co_return;
    }
    void remember_timezone(int minutes) override
    {
        remembered.append(minutes);
        stored = minutes;
    }
};

// Pumps the event loop until the task has ended, which lets a plain test body use a coroutine. An
// empty result means that the task threw; the exception is handed over through `failure` if given
// and is otherwise swallowed.
template <class T>
std::optional<T> run(std::function<async::Task<T>()> work, std::exception_ptr* failure = nullptr)
{
    std::optional<T> out;
    bool done = false;
    async::spawn(nullptr, [&]() -> async::Task<> {
        try {
            out = co_await work();
        } catch (...) {
            if (failure) {
                *failure = std::current_exception();
            }
        }
        // Reached after a failure too, so a task that throws also ends the wait.
        done = true;
    });
    testkit::wait_until([&] { return done; });
    return out;
}

// Rethrowing is the way to get the typed error back out of an exception_ptr, which must not be
// null here. Errors other than ApiError give an empty text, which fails the comparisons below.
QString refusal_of(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const api::ApiError& error) {
        return AccountTimezone::refusal_text(error);
    } catch (...) {}
    return {};
}

class TimezoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts are English, so the language is fixed first.
        i18n::set_language(QStringLiteral("en"));
        qv::text::reset();
    }
    void TearDown() override { qv::text::reset(); }

    testkit::LoopbackHttpServer server;
    FakeSession session;
};

}  // namespace

TEST_F(TimezoneTest, ChooseStoresAndPublishesTheServicesAnswer)
{
    // The answer differs from the requested 180 on purpose: what the service returns is stored and
    // published, not what was asked for.
    server.route("POST", QStringLiteral("/account/timezone"), HttpResponse::json(R"({"timezone": 240})"));
    AccountTimezone zone(session, server.base());
    EXPECT_TRUE(zone.available());
    const auto accepted = run<int>([&] { return zone.choose(180); });
    EXPECT_EQ(accepted, 240);
    EXPECT_EQ(session.remembered, QList<int>{240});
    EXPECT_EQ(qv::text::user_timezone(), 240);
    EXPECT_TRUE(server.last_request().body.contains("180"));
}

TEST_F(TimezoneTest, RefusalsBecomeTheNoteAndLeaveEverythingAsItWas)
{
    AccountTimezone zone(session, server.base());
    struct Case {
        HttpResponse reply;
        QString reason;
    };
    // Only a known error code gets a reason of its own. A bare status, or an ApiError without a
    // code, falls back to the general one.
    const QList<Case> cases = {
        {HttpResponse::json(R"({"code": "invalid_timezone", "detail": "bad"})", 400),
         QStringLiteral("The bot does not offer this time zone — choose another one.")},
        {HttpResponse::with_status(502), QStringLiteral("The server did not confirm the change — try again later.")},
    };
    for (const Case& c : cases) {
        server.route("POST", QStringLiteral("/account/timezone"), c.reply);
        std::exception_ptr failure;
        EXPECT_FALSE(run<int>([&] { return zone.choose(60); }, &failure));
        EXPECT_EQ(refusal_of(failure), QStringLiteral("The time zone was not changed. ") + c.reason);
    }
    EXPECT_EQ(
        AccountTimezone::refusal_text(api::ApiError(400, QString())),
        QStringLiteral("The time zone was not changed. The server did not confirm the change — try again later."));
    // Checked after both refusals: neither has saved or published anything.
    EXPECT_TRUE(session.remembered.isEmpty());
    EXPECT_EQ(qv::text::user_timezone(), std::nullopt);

    // Nothing of this test listens at this base, so the request fails without an HTTP answer and
    // takes the connection text.
    AccountTimezone offline(session, QStringLiteral("http://127.0.0.1:9"));
    std::exception_ptr failure;
    run<int>([&] { return offline.choose(60); }, &failure);
    EXPECT_TRUE(refusal_of(failure).startsWith(QStringLiteral("The time zone was not changed. No connection")));
}

TEST_F(TimezoneTest, AReloadWaitsForARunningChangeAndPublishesTheStoredOffset)
{
    server.route("POST", QStringLiteral("/account/timezone"), HttpResponse::json(R"({"timezone": 120})"));
    AccountTimezone zone(session, server.base());
    std::optional<int> changed;
    // The outer optional tells that the reload has finished, the inner one whether an offset is
    // stored.
    std::optional<std::optional<int>> reloaded;
    QStringList order;
    async::spawn(nullptr, [&]() -> async::Task<> {
        changed = co_await zone.choose(120);
        order.append(QStringLiteral("choose"));
    });
    // Started while the change still waits for its answer. A reload that did not queue behind it
    // would finish first and read a session that has no offset yet.
    async::spawn(nullptr, [&]() -> async::Task<> {
        reloaded = co_await zone.reload();
        order.append(QStringLiteral("reload"));
    });
    ASSERT_TRUE(testkit::wait_until([&] { return changed && reloaded; }));
    EXPECT_EQ(order, (QStringList{"choose", "reload"}));
    EXPECT_EQ(*reloaded, 120);

    session.stored.reset();
    // With nothing stored the reload succeeds with an empty offset and also clears the 120
    // published before.
    EXPECT_EQ(run<std::optional<int>>([&] { return zone.reload(); }), std::make_optional(std::optional<int>()));
    EXPECT_EQ(qv::text::user_timezone(), std::nullopt);
}

TEST_F(TimezoneTest, SettingsTabListsAnUnofferedOffsetInOrder)
{
    testkit::TempUserFolder user;
    QDir().mkpath(user.user_dir());
    // 330 is not among the offered offsets, so the list has to add it. Offsets run downwards,
    // which puts it between 360 and 300.
    session.stored = 330;
    AccountTimezone zone(session, server.base());
    SettingsView view(config::JsonStore(user.file(QStringLiteral("prefs.json"))), {}, &zone);
    QComboBox* list = view.timezone_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentData().toInt(), 330);
    EXPECT_EQ(list->itemData(list->currentIndex() - 1).toInt(), 360);
    EXPECT_EQ(list->itemData(list->currentIndex() + 1).toInt(), 300);

    session.token.clear();
    SettingsView without(config::JsonStore(user.file(QStringLiteral("prefs.json"))), {}, &zone);
    EXPECT_EQ(without.timezone_list(), nullptr) << "no row without an active token";
}
