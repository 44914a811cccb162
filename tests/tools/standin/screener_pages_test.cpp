// The screener's alert wizard and its alerts and blacklist pages against the stand-in's screener.

#include "tools/standin/server.h"

#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/screens/screener/screener_alert_wizard.h"
#include "qv_term_desktop/screens/screener/screener_alerts_page.h"

#include "support/event_pump.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

using namespace qv;
using namespace qv::screener;
using qv::task_test::finish;

namespace {

const QString TOKEN = QStringLiteral("screener-pages-token");

class StandinPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        api =
            std::make_shared<ScreenerApiClient>(ScreenerApiOptions{server.base_url(), TOKEN, std::chrono::seconds(10)},
                                                [] { return QStringLiteral("en"); });
        const ScanResult scan = finish(api->scan(QLatin1String(MODE_PRICE), {1}, 1));
        ASSERT_FALSE(scan.rows.isEmpty());
        // Copied out of the scan, which ends with this function.
        row = scan.rows.first();
    }

    // Runs the page's task to its end, with the page as its owner.
    void run(QObject* owner, std::function<async::Task<>()> work)
    {
        bool done = false;
        // The flag is set after the awaited work returns, so the page's changes are in place when
        // the wait ends. Work that ends in an exception leaves it false, and the wait fails.
        async::spawn(owner, [work, &done]() -> async::Task<> {
            co_await work();
            done = true;
        });
        ASSERT_TRUE(testkit::wait_until([&] { return done; }));
    }

    // Thresholds far above any spread of the simulated market, so that nothing fires.
    Alert make_alert(const char* value)
    {
        return finish(api->create_alert(row.identity, 1, 1,
                                        {{QStringLiteral("value"), Decimal::from_string(std::string_view(value))}}));
    }

    standin::StandinServer server{[] {
        standin::ServerOptions o;
        o.token = TOKEN;
        return o;
    }()};
    std::shared_ptr<ScreenerApiClient> api;
    Row row;
};

TEST_F(StandinPages, TheWizardCreatesAnAlertAndShowsTheServicesRefusalOfADuplicate)
{
    QList<Alert> saved;
    // Opens a wizard, types the same threshold and saves, so that the second call asks for an
    // alert equal to the first. It returns a QPointer because the wizard may be deleted after
    // saving.
    const auto open = [&] {
        QPointer<screens::screener::AlertWizard> wizard = screens::screener::open_wizard(
            api, row.identity, QStringLiteral("legs"), QStringLiteral("markets"), std::nullopt, std::nullopt, nullptr,
            [&](const Alert& alert) { saved.append(alert); });
        // The button stays disabled until the wizard is ready. EXPECT is used because a failing
        // ASSERT cannot leave a lambda that returns a value.
        EXPECT_TRUE(testkit::wait_until([&] { return wizard->save_button()->isEnabled(); }));
        // Typed with a decimal comma; the saved bound below must be 900.25.
        wizard->value_field()->setText(QStringLiteral("900,25"));
        wizard->save_button()->click();
        return wizard;
    };
    QPointer<screens::screener::AlertWizard> first = open();
    // The pointer turns null when the wizard is destroyed, which is the sign that saving
    // succeeded.
    ASSERT_TRUE(testkit::wait_until([&] { return first.isNull(); }));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].trigger.lower, Decimal::from_string(std::string_view("900.25")));
    EXPECT_EQ(saved[0].processor.id, row.identity.processor_id);

    QPointer<screens::screener::AlertWizard> second = open();
    // A refused save leaves the wizard open with the service's message, so the pointer is still
    // valid here.
    ASSERT_TRUE(testkit::wait_until([&] { return !second->error_line()->isHidden(); }));
    EXPECT_EQ(second->error_line()->text(), QStringLiteral("an equal alert exists"));
    EXPECT_TRUE(second->value_field()->property("error").toBool()) << "a duplicate marks the threshold";
    EXPECT_EQ(saved.size(), 1);
    // The service was asked twice but holds one alert.
    EXPECT_EQ(finish(api->alerts()).alerts.size(), 1);
    second->close();
}

TEST_F(StandinPages, DeleteInactiveLeavesAnAlertSwitchedOffElsewhereSinceTheListWasRead)
{
    // The thresholds differ because the service refuses equal alerts as duplicates.
    const Alert a = make_alert("901");
    const Alert b = make_alert("902");
    const Alert c = make_alert("903");
    screens::screener::AlertsPage page;
    page.set_client(api);
    QStringList asked;
    // Takes the place of the confirmation dialog: it notes the question and answers yes.
    page.ask = [&](QString, QString body) -> async::Task<bool> {
        asked.append(body);
        co_return true;
    };
    QStringList flashes;
    page.on_flash = [&](const QString& text) { flashes.append(text); };
    run(&page, [&] { return page.load(); });
    ASSERT_EQ(page.alerts().size(), 3);
    // Switched off through the page, so its own list shows these two as inactive.
    run(&page, [&] { return page.toggle(a.id); });
    run(&page, [&] { return page.toggle(b.id); });
    // Another window switches the third off meanwhile.
    finish(api->update_alert(c.id, {.is_active = false}));

    // Three alerts are inactive on the service, but the page knows of two. It asks about 2 and
    // deletes 2, so the user does not lose an alert that the question did not count.
    run(&page, [&] { return page.delete_inactive(); });
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Delete all 2 inactive alert(s)?")}));
    EXPECT_EQ(flashes.last(), QStringLiteral("Deleted: 2"));
    const AlertsResult left = finish(api->alerts());
    ASSERT_EQ(left.alerts.size(), 1);
    EXPECT_EQ(left.alerts[0].id, c.id);
    ASSERT_EQ(page.alerts().size(), 1);
    EXPECT_TRUE(page.alerts()[0].is_active) << "the page holds what it read until it reads again";
}

TEST_F(StandinPages, TheBlacklistPageRemovesTheSelectedInstrument)
{
    const Leg leg = row.legs[0];
    ASSERT_TRUE(finish(api->add_blacklist(leg.market_kind, leg.exchange_id, leg.ticker)).added);
    screens::screener::BlacklistPage page;
    page.set_client(api);
    int changed = 0;
    page.on_changed = [&] { ++changed; };
    run(&page, [&] { return page.load(); });
    ASSERT_EQ(page.items().size(), 1);
    // The Rows flag widens the selected cell to its whole row.
    page.table()->selectionModel()->select(page.table()->model()->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    run(&page, [&] { return page.remove_selected(); });
    EXPECT_TRUE(page.items().isEmpty());
    // Told once, for the removal; loading the list did not count as a change.
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(finish(api->blacklist()).items.isEmpty());
}

}  // namespace
