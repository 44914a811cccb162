// The alerts and blacklist pages and the alert wizard against a loopback screener service.

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/screens/screener/screener_alert_wizard.h"
#include "qv_term_desktop/screens/screener/screener_alerts_page.h"
#include "qv_term_desktop/screens/screener/screener_lists_model.h"
#include "support/event_pump.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

namespace qv::screens::screener {
namespace {

using service_test::body_json;
using service_test::Json;
using testkit::HttpResponse;

// An alert as the service lists it; `extra` adds or overrides members.
QByteArray alert_json(int id, bool active, bool met, const char* extra = "")
{
    // `extra` must begin with a comma, as it is pasted just before the closing brace. A member
    // repeated there comes after the first one and wins when parsed: adding "current_value": null
    // overrides the 1.2345 above.
    return QByteArray(R"({"id": )") + QByteArray::number(id) + R"(, "mode": "price_spread",
        "processor": {"id": 3, "name": "CEX Perp / CEX Perp"},
        "legs": [{"exchange_id": 1, "exchange": "Bybit", "ticker": "BTCUSDT", "market_kind": "perp"},
                 {"exchange_id": 2, "exchange": "OKX", "ticker": "BTC-USDT", "market_kind": "spot"}],
        "metric": {"id": 1, "code": "spread_last_price"},
        "type": {"id": 1, "code": "greater_than", "requires_range": false},
        "trigger": {"lower": "1.5"}, "current_value": "1.2345", "is_active": )" +
           (active ? "true" : "false") + R"(, "condition_met": )" + (met ? "true" : "false") + extra + "}";
}

// The comma goes before each alert but the first, so an empty list still gives valid JSON, and
// total always matches the number of alerts passed in.
QByteArray alerts_reply(const QList<QByteArray>& alerts)
{
    QByteArray list;
    for (const QByteArray& a : alerts) list += (list.isEmpty() ? "" : ",") + a;
    return R"({"total": )" + QByteArray::number(alerts.size()) + R"(, "alerts": [)" + list +
           R"(], "computed_at": "2026-01-02T10:20:30Z"})";
}

// The method is compared as well because loading and deleting use the same path.
qsizetype count_of(const testkit::LoopbackHttpServer& server, const QByteArray& method, const char* path)
{
    qsizetype n = 0;
    for (const auto& r : server.requests()) n += r.method == method && r.path == QLatin1String(path) ? 1 : 0;
    return n;
}

// Puts both pages on one client and one set of recording callbacks. Flashes and questions from
// either page land in the same lists in the order they happen, while idle keeps the latest text
// alone.
class PagesTest : public service_test::ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        alerts.set_client(client);
        alerts.on_flash = [this](const QString& text) { flashes.append(text); };
        alerts.on_idle = [this](const QString& text) { idle = text; };
        // Stands in for the confirmation dialog. It records "title | body" and returns the value
        // `answer` has at that moment, so a test can decline first and accept later with the same
        // page.
        alerts.ask = [this](QString title, QString body) -> async::Task<bool> {
            questions.append(title + QStringLiteral(" | ") + body);
            co_return answer;
        };
        blacklist.set_client(client);
        // These copy the callbacks set on the alerts page, so they must come after those
        // assignments.
        blacklist.on_flash = alerts.on_flash;
        blacklist.on_idle = alerts.on_idle;
        blacklist.ask = alerts.ask;
    }

    // Turns a page's coroutine into a blocking step: the work is spawned on the page, then events
    // are pumped until the flag behind co_await is set. Checking right after spawning could still
    // see the state from before the reply.
    template <class Page>
    void run(Page& page, std::function<async::Task<>()> work)
    {
        bool done = false;
        async::spawn(&page, [work, &done]() -> async::Task<> {
            co_await work();
            done = true;
        });
        ASSERT_TRUE(testkit::wait_until([&] { return done; }));
    }

    // Replaces the selection with whole rows. Column 1 merely addresses a cell in the row, and the
    // Rows flag widens it to the full row.
    void select_rows(QTableView* table, const QList<int>& rows)
    {
        table->clearSelection();
        for (int r : rows) {
            table->selectionModel()->select(table->model()->index(r, 1),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Built together with the fixture, before SetUp runs, so base() must already give the server's
    // address at construction.
    std::shared_ptr<qv::screener::ScreenerApiClient> client = std::make_shared<qv::screener::ScreenerApiClient>(
        qv::screener::ScreenerApiOptions{base(), QStringLiteral("tok"), std::chrono::seconds(5)},
        [] { return QStringLiteral("en"); });
    AlertsPage alerts;
    BlacklistPage blacklist;
    QStringList flashes;
    QString idle;
    QStringList questions;
    // Set to false to play a user who declines the question.
    bool answer = true;
};

TEST_F(PagesTest, ALoadDrawsTheAlertsAndPaintsOnlySwitchedOnAlertsWhoseConditionIsMet)
{
    // The three alerts separate the two conditions for colour: the first is on and met, the second
    // is met but off, the third is on but not met and has no current value.
    server.route("GET", "/screener/alerts",
                 HttpResponse::json(alerts_reply({alert_json(1, true, true), alert_json(2, false, true),
                                                  alert_json(3, true, false, R"(, "current_value": null)")})));
    run(alerts, [this] { return alerts.load(); });
    ASSERT_TRUE(alerts.loaded());
    EXPECT_FALSE(alerts.busy());
    // The text ends with a time, so the fixed beginning alone is compared.
    EXPECT_TRUE(idle.startsWith(QStringLiteral("Alerts: 3 · updated "))) << idle.toStdString();
    EXPECT_EQ(alerts.count_label()->text(), QStringLiteral("3 alerts"));
    AlertsModel* model = alerts.model();
    ASSERT_EQ(model->rowCount(), 3);
    const auto current = [model](int row) { return model->index(row, AlertsModel::current); };
    // The service's 1.2345 is shown with two decimals.
    EXPECT_EQ(model->data(current(0)).toString(), QStringLiteral("1.23"));
    EXPECT_EQ(model->data(current(0), Qt::ForegroundRole).value<QBrush>().color(), QColor(design::colors().profit));
    EXPECT_FALSE(model->data(current(1), Qt::ForegroundRole).isValid());  // met but switched off
    EXPECT_FALSE(model->data(current(2), Qt::ForegroundRole).isValid());
    EXPECT_EQ(model->data(current(2)).toString(), QStringLiteral("—"));
    EXPECT_EQ(model->data(model->index(0, AlertsModel::processor)).toString(), QStringLiteral("CEX Perp / CEX Perp"));
    EXPECT_EQ(alerts.actions(0)->toggle_button()->text(), QStringLiteral("Turn off"));
    EXPECT_EQ(alerts.actions(1)->toggle_button()->text(), QStringLiteral("Turn on"));
    // Alert 2 is off, which is enough to enable this button without a selection.
    EXPECT_TRUE(alerts.delete_inactive_button()->isEnabled());
    EXPECT_FALSE(alerts.delete_selected_button()->isEnabled());
    // Rows are picked as 2 then 0, yet the ids come back in table order, 1 then 3.
    select_rows(alerts.table(), {2, 0});
    EXPECT_TRUE(alerts.delete_selected_button()->isEnabled());
    EXPECT_EQ(alerts.selected_ids(), (QList<std::int64_t>{1, 3}));

    // The same list again changes no cell and keeps every action widget.
    const QPointer<AlertActions> first = alerts.actions(0);
    run(alerts, [this] { return alerts.load(); });
    // A destroyed widget would leave the QPointer null, so this also catches a new widget that
    // happens to reuse the old address.
    EXPECT_EQ(alerts.actions(0), first.data());
}

TEST_F(PagesTest, EveryFailedLoadIsFlashedWithItsTextAndLetsTheNextLoadRun)
{
    // The second reply has status 200 but a text id where a number is expected. It carries both
    // "alerts" and "items", so one body fails validation on either page. The wording after its
    // prefix comes from the validation and is not compared.
    struct Case {
        const char* name;
        HttpResponse reply;
        QString flash;
    } cases[] = {
        {"refusal", HttpResponse::json(R"({"detail": "boom"})", 500), QStringLiteral("Screener: boom")},
        {"reply that does not validate", HttpResponse::json(R"({"alerts": [{"id": "x"}], "items": [{"id": "x"}]})"),
         QStringLiteral("Screener: ")},
    };
    for (const Case& c : cases) {
        flashes.clear();
        server.route("GET", "/screener/alerts", c.reply);
        server.route("GET", "/screener/blacklist", c.reply);
        run(alerts, [this] { return alerts.load(); });
        run(blacklist, [this] { return blacklist.load(); });
        // Both pages write to the same list, so one flash from each makes two.
        ASSERT_EQ(flashes.size(), 2) << c.name;
        for (const QString& flash : flashes) EXPECT_TRUE(flash.startsWith(c.flash)) << c.name << flash.toStdString();
        // A page left busy could refuse later loads, and one marked loaded would present an empty
        // list as the real one.
        EXPECT_FALSE(alerts.loaded() || alerts.busy() || blacklist.loaded() || blacklist.busy()) << c.name;
    }
    // Serving a good reply on the same path shows that the failures left the page able to load.
    server.route("GET", "/screener/alerts", HttpResponse::json(alerts_reply({alert_json(1, true, false)})));
    run(alerts, [this] { return alerts.load(); });
    EXPECT_TRUE(alerts.loaded());
}

TEST_F(PagesTest, DeleteInactiveDeletesExactlyTheAlertsTheUserWasAskedAbout)
{
    // Alerts 1 and 3 are off and 2 is on. Alert 3 also has its condition met, which must not
    // protect it from deletion.
    server.route("GET", "/screener/alerts",
                 HttpResponse::json(alerts_reply(
                     {alert_json(1, false, false), alert_json(2, true, false), alert_json(3, false, true)})));
    server.route("DELETE", "/screener/alerts", HttpResponse::json(R"({"deleted": 2})"));
    run(alerts, [this] { return alerts.load(); });

    answer = false;
    run(alerts, [this] { return alerts.delete_inactive(); });
    // Declining must stop before any request goes out, not merely leave the table unchanged.
    EXPECT_EQ(count_of(server, "DELETE", "/screener/alerts"), 0);

    answer = true;
    run(alerts, [this] { return alerts.delete_inactive(); });
    EXPECT_EQ(questions.last(), QStringLiteral("Delete | Delete all 2 inactive alert(s)?"));
    const auto& sent = server.last_request();
    // The deletion is still the last request when the work ends, so the list was trimmed locally
    // and not loaded again.
    EXPECT_EQ(sent.method, "DELETE");
    // The ids are those counted in the question. A general "inactive" flag would let the service
    // also delete alerts switched off after the list was loaded.
    EXPECT_EQ(sent.query_value(QStringLiteral("ids")), QStringLiteral("1,3"));
    EXPECT_FALSE(sent.has_query(QStringLiteral("inactive")));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].id, 2);
    EXPECT_EQ(flashes.last(), QStringLiteral("Deleted: 2"));
    // Alert 2 is on, so nothing inactive is left to delete.
    EXPECT_FALSE(alerts.delete_inactive_button()->isEnabled());
}

TEST_F(PagesTest, AlertActionsChangeTheListOnlyWhenTheServiceAgrees)
{
    server.route("GET", "/screener/alerts",
                 HttpResponse::json(alerts_reply({alert_json(1, true, true), alert_json(2, true, false)})));
    run(alerts, [this] { return alerts.load(); });

    // Switching off: the returned alert replaces the held one.
    server.route("PATCH", "/screener/alerts/1", HttpResponse::json(alert_json(1, false, true)));
    run(alerts, [this] { return alerts.toggle(1); });
    // The switch sends the opposite of the held state: the alert was on, so false goes out.
    EXPECT_EQ(body_json(server.last_request()), Json::parse(R"({"is_active": false, "lang": "en"})"));
    // The new state comes from the service's reply, which replaces the held alert.
    EXPECT_FALSE(alerts.alerts()[0].is_active);
    EXPECT_EQ(alerts.actions(0)->toggle_button()->text(), QStringLiteral("Turn on"));

    // A refused switch and a refused delete change nothing.
    server.route("PATCH", "/screener/alerts/2", HttpResponse::json(R"({"detail": "limit"})", 403));
    server.route("DELETE", "/screener/alerts/2", HttpResponse::json(R"({"detail": "gone"})", 404));
    run(alerts, [this] { return alerts.toggle(2); });
    run(alerts, [this] { return alerts.delete_one(2); });
    // Comparing the whole list also shows that the successful switch of alert 1 flashed nothing.
    EXPECT_EQ(flashes, (QStringList{QStringLiteral("Not saved: limit"), QStringLiteral("Not saved: gone")}));
    EXPECT_EQ(alerts.alerts().size(), 2);
    EXPECT_TRUE(alerts.alerts()[1].is_active);

    // The row menu offers edit, the switch and delete; the edit hands the alert on.
    std::optional<std::int64_t> edited;
    alerts.on_edit = [&](const Alert& alert) { edited = alert.id; };
    // The caller owns the returned menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(alerts.menu(1));
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* action : menu->actions()) entries.append(action->text());
    // Row 1 is alert 2, which is still on after the refused switch, hence "Turn off".
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Edit…"), QStringLiteral("Turn off"), QStringLiteral("Delete")}));
    menu->actions().first()->trigger();
    // An optional that was never set is not equal to 2, so this also fails if the callback did not
    // run.
    EXPECT_EQ(edited, 2);
    // The table has two rows, and a row beyond them yields no menu.
    EXPECT_EQ(alerts.menu(5), nullptr);
}

TEST_F(PagesTest, AnAlertFromTheWizardIsListedFirstAndAnEditedOneStaysInPlace)
{
    Alert fresh;
    fresh.id = 9;
    // The list has not been loaded yet, so this alert is dropped instead of starting a list with a
    // single entry.
    alerts.upsert(fresh);
    EXPECT_EQ(alerts.model()->rowCount(), 0);  // not loaded: the next load reads the whole list

    server.route("GET", "/screener/alerts",
                 HttpResponse::json(alerts_reply({alert_json(1, true, false), alert_json(2, true, false)})));
    run(alerts, [this] { return alerts.load(); });
    // Id 9 is not in the list of 1 and 2, so it goes to the front, giving 9, 1, 2.
    alerts.upsert(fresh);
    // With 9 in front, index 2 is alert 2. Its id is already known, so the upsert replaces it
    // where it stands.
    Alert edited = alerts.alerts()[2];
    edited.is_active = false;
    alerts.upsert(edited);
    QList<std::int64_t> ids;
    for (const Alert& a : alerts.alerts()) ids.append(a.id);
    EXPECT_EQ(ids, (QList<std::int64_t>{9, 1, 2}));
    EXPECT_EQ(alerts.model()->alert_id(0), 9);
    // The action widgets must follow the rows as they shift, or a button would act on the
    // neighbouring alert.
    EXPECT_EQ(alerts.actions(2)->toggle_button()->text(), QStringLiteral("Turn on"));
}

TEST_F(PagesTest, RemovingFromTheBlacklistDropsExactlyTheRemovedItemsAndReportsTheChange)
{
    // Two items share id 4 and differ by market kind, so an item is identified by both together.
    // Matching on the id alone would remove the perp item along with the spot one.
    server.route("GET", "/screener/blacklist", HttpResponse::json(R"({"items": [
        {"id": 4, "market_kind": "perp", "display": "Bybit:BTCUSDT", "created_at": "2026-01-02T10:20:30Z"},
        {"id": 4, "market_kind": "spot", "display": ""},
        {"id": 7, "market_kind": "spot", "display": "OKX:ETH-USDT"}]})"));
    server.route("DELETE", "/screener/blacklist", HttpResponse::json(R"({"removed": 2})"));
    int changed = 0;
    blacklist.on_changed = [&] { ++changed; };
    run(blacklist, [this] { return blacklist.load(); });
    EXPECT_EQ(idle, QStringLiteral("Blacklist: 3 instruments"));
    // An item with an empty display text is drawn as a dash, so its row does not look blank.
    EXPECT_EQ(blacklist.model()->data(blacklist.model()->index(1, BlacklistModel::instrument)).toString(),
              QStringLiteral("—"));
    EXPECT_FALSE(blacklist.remove_button()->isEnabled());

    // Rows 2 and 1 are the spot items 7 and 4; the request below lists them in table order, 4
    // first.
    select_rows(blacklist.table(), {2, 1});
    EXPECT_TRUE(blacklist.remove_button()->isEnabled());
    answer = false;
    run(blacklist, [this] { return blacklist.remove_selected(); });
    EXPECT_EQ(count_of(server, "DELETE", "/screener/blacklist"), 0);
    // Declining is not a change, so listeners must not be told to refresh.
    EXPECT_EQ(changed, 0);

    answer = true;
    run(blacklist, [this] { return blacklist.remove_selected(); });
    EXPECT_EQ(questions.last(), QStringLiteral("Remove selected | Remove 2 instrument(s) from the blacklist?"));
    EXPECT_EQ(body_json(server.last_request()),
              Json::parse(R"({"items": [{"market_kind": "spot", "id": 4}, {"market_kind": "spot", "id": 7}],
                              "lang": "en"})"));
    ASSERT_EQ(blacklist.items().size(), 1);
    // The remaining item has the same id as a removed one, which shows that the kind was compared
    // too.
    EXPECT_EQ(blacklist.items()[0].market_kind, QStringLiteral("perp"));
    EXPECT_EQ(flashes.last(), QStringLiteral("Removed from the blacklist: 2"));
    // One removal of two items reports one change, not one per item.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(blacklist.count_label()->text(), QStringLiteral("1 instrument"));

    // A refused removal keeps the list and reports no change.
    server.route("DELETE", "/screener/blacklist", HttpResponse::json(R"({"detail": "no"})", 500));
    // The rows selected before were removed, so the remaining item is selected afresh.
    select_rows(blacklist.table(), {0});
    run(blacklist, [this] { return blacklist.remove_selected(); });
    EXPECT_EQ(flashes.last(), QStringLiteral("Not saved: no"));
    EXPECT_EQ(blacklist.items().size(), 1);
    EXPECT_EQ(changed, 1);
}

// ---- the alert wizard ----

const char* OPTIONS = R"({"processor_id": 3,
    "metrics": [{"id": 1, "code": "spread_last_price", "available": false},
                {"id": 2, "code": "spread_bid_ask", "available": true}],
    "types": [{"id": 1, "code": "greater_than"}, {"id": 2, "code": "less_than"},
              {"id": 3, "code": "in_range", "requires_range": true}],
    "defaults": {"expiry_days": 14, "repeat_limit": 20, "repeat_period_minutes": 15}})";

// Adds the wizard's options reply and a pair identity to the pages fixture. Its helpers open the
// wizard, choose a condition and save, each leaving the wizard ready for checks.
class WizardTest : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        // Metric 1 is unavailable for the pair and metric 2 is available; type 3 needs two bounds,
        // types 1 and 2 need one. The tests rely on these differences.
        server.route("GET", "/screener/alerts/options", HttpResponse::json(OPTIONS));
        // The max side is sent as the first leg and the min side as the second, so ticker_b is
        // expected to be "BTC-USDT".
        identity.processor_id = 3;
        identity.ticker_max = QStringLiteral("BTCUSDT");
        identity.exchange_id_max = 1;
        identity.ticker_min = QStringLiteral("BTC-USDT");
        identity.exchange_id_min = 2;
    }

    // Returns once Save is enabled, which happens after the options have arrived. Without an alert
    // the wizard creates one; with an alert it edits it. The result is a QPointer because a
    // successful save destroys the wizard.
    QPointer<AlertWizard> open(std::optional<Alert> alert = std::nullopt)
    {
        QPointer<AlertWizard> wizard =
            open_wizard(client, identity, QStringLiteral("Bybit:BTCUSDT / OKX:BTC-USDT"), QStringLiteral("CEX"),
                        std::nullopt, std::move(alert), nullptr, [this](const Alert& a) { saved.append(a.id); });
        EXPECT_TRUE(testkit::wait_until([&] { return wizard->save_button()->isEnabled(); }));
        return wizard;
    }

    // Chooses by the id stored in the entry, so the order of the types does not matter. The cast
    // gives QVariant a type it has a constructor for, whatever std::int64_t is on the platform.
    void choose_type(AlertWizard* wizard, std::int64_t id)
    {
        wizard->type_box()->setCurrentIndex(wizard->type_box()->findData(qlonglong(id)));
    }

    // Saves and waits for the outcome. It suits saves that reach the service, because a new
    // request is part of what it waits for.
    void save(const QPointer<AlertWizard>& wizard)
    {
        const qsizetype before = server.requests().size();
        async::spawn(wizard.data(), [w = wizard.data()]() -> async::Task<> { co_await w->save(); });
        // A null wizard means it was accepted and destroyed, and is tested first so the rest never
        // touches a dead pointer. Otherwise the wizard must be idle and a new request must have
        // arrived; idle alone could also be true before the save has begun.
        testkit::wait_until([&] { return !wizard || (!wizard->busy() && server.requests().size() > before); }, 2000);
        // Lets events queued by the outcome, such as a deferred deletion, run before the checks.
        testkit::pump(20);
    }

    qv::screener::Identity identity;
    QList<std::int64_t> saved;
};

TEST_F(WizardTest, ANewAlertAsksForThePairsOptionsAndSendsTheOrderedRange)
{
    QPointer<AlertWizard> wizard = open();
    // Opening the wizard asks for the options, so that request is the first one the server saw.
    const auto& asked = server.requests().first();
    EXPECT_EQ(asked.query_value(QStringLiteral("processor_id")), QStringLiteral("3"));
    EXPECT_EQ(asked.query_value(QStringLiteral("ticker_b")), QStringLiteral("BTC-USDT"));
    // The first available metric is chosen; the unavailable one is offered disabled.
    EXPECT_EQ(wizard->metric_box()->currentData().toLongLong(), 2);
    EXPECT_EQ(wizard->metric_box()->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("No data for this pair"));
    EXPECT_EQ(wizard->period_field()->value(), 15);
    EXPECT_EQ(wizard->repeat_note()->text(), QStringLiteral("up to 20 times"));
    EXPECT_EQ(wizard->expires_note()->text(), QStringLiteral("Valid for 14 days after activation"));
    // The on/off box is offered when editing; a new alert has none.
    EXPECT_EQ(wizard->active_box(), nullptr);
    // The period is filled in from the defaults but stays locked while repeating is off.
    EXPECT_FALSE(wizard->period_field()->isEnabled());

    // Type 3 requires a range, so the two bound fields take the place of the single value field.
    choose_type(wizard, 3);
    EXPECT_TRUE(wizard->lower_field()->isVisibleTo(wizard));
    EXPECT_FALSE(wizard->value_field()->isVisibleTo(wizard));
    // The bounds are entered in the wrong order and one uses a decimal comma. They are sent as
    // lower 2.5 and upper 5, so both are normalised before sending.
    wizard->lower_field()->setText(QStringLiteral("5"));
    wizard->upper_field()->setText(QStringLiteral("2,5"));
    wizard->keep_box()->setChecked(true);
    server.route("POST", "/screener/alerts", HttpResponse::json(alert_json(11, true, false)));
    save(wizard);
    EXPECT_TRUE(wizard.isNull());  // accepted and destroyed
    EXPECT_EQ(saved, (QList<std::int64_t>{11}));
    const Json sent = body_json(server.last_request());
    EXPECT_EQ(sent["trigger"], Json::parse(R"({"lower": "2.5", "upper": "5"})"));
    EXPECT_EQ(sent["metric_id"], 2);
    EXPECT_EQ(sent["type_id"], 3);
    EXPECT_EQ(sent["is_repeat"], false);
    EXPECT_EQ(sent["keep_after_done"], true);
    // Repeating is off, so the period is left out although its field shows 15.
    EXPECT_FALSE(sent.contains("repeat_period_minutes"));
}

TEST_F(WizardTest, IncompleteThresholdsAreMarkedAndNothingIsSent)
{
    QPointer<AlertWizard> wizard = open();
    // A lone sign or dot is not a number and counts as missing, as does a range with one usable
    // bound. The message depends on the type: one threshold or both bounds.
    struct Case {
        std::int64_t type;
        const char* value;
        const char* lower;
        const char* upper;
        QString error;
    } cases[] = {
        {1, "", "", "", QStringLiteral("Enter the threshold")},
        {1, "-", "", "", QStringLiteral("Enter the threshold")},
        {2, ".", "", "", QStringLiteral("Enter the threshold")},
        {3, "", "1", "", QStringLiteral("Enter both bounds")},
        {3, "", "-", "3", QStringLiteral("Enter both bounds")},
    };
    const qsizetype before = server.requests().size();
    for (const Case& c : cases) {
        // The type is set before the texts, since it decides which of the fields the check reads.
        choose_type(wizard, c.type);
        wizard->value_field()->setText(QString::fromLatin1(c.value));
        wizard->lower_field()->setText(QString::fromLatin1(c.lower));
        wizard->upper_field()->setText(QString::fromLatin1(c.upper));
        EXPECT_FALSE(wizard->trigger()) << c.value << c.lower << c.upper;
        // Spawned directly because the save() helper waits for a new request, and none is expected
        // here.
        async::spawn(wizard.data(), [w = wizard.data()]() -> async::Task<> { co_await w->save(); });
        testkit::pump(10);
        EXPECT_EQ(wizard->error_line()->text(), c.error);
        EXPECT_FALSE(wizard->error_line()->isHidden());
    }
    // Compared after all the cases, so a request sent by any of them would show.
    EXPECT_EQ(server.requests().size(), before);
    // An edit of a field hides the error again.
    wizard->value_field()->setText(QStringLiteral("1"));
    // QLineEdit emits textEdited for typing but not for setText, so the signal is raised by hand
    // to act as the user's edit.
    emit wizard->value_field()->textEdited(QStringLiteral("1"));
    EXPECT_TRUE(wizard->error_line()->isHidden());
    // A sign, nine whole digits and six decimals are accepted, with a comma as the separator. Ten
    // whole digits or seven decimals are rejected.
    EXPECT_TRUE(threshold_text_allowed(QStringLiteral("-123456789,123456")));
    EXPECT_FALSE(threshold_text_allowed(QStringLiteral("1234567890")));
    EXPECT_FALSE(threshold_text_allowed(QStringLiteral("1.1234567")));
    wizard->close();
}

TEST_F(WizardTest, ARefusalIsShownInTheServicesWordsAndTheWizardStaysOpen)
{
    QPointer<AlertWizard> wizard = open();
    // No type is chosen, so the default condition with a single threshold applies; "1,5" goes out
    // as "value": "1.5".
    wizard->value_field()->setText(QStringLiteral("1,5"));
    server.route("POST", "/screener/alerts",
                 HttpResponse::json(R"({"detail": "<b>Same alert exists</b>", "code": "duplicate"})", 409));
    save(wizard);
    ASSERT_FALSE(wizard.isNull());
    EXPECT_EQ(body_json(server.last_request())["trigger"], Json::parse(R"({"value": "1.5"})"));
    EXPECT_EQ(wizard->error_line()->text(), QStringLiteral("<b>Same alert exists</b>"));
    // Plain text shows the service's tags as typed characters, so a reply cannot format the label.
    EXPECT_EQ(wizard->error_line()->textFormat(), Qt::PlainText);
    // The wizard must stay usable after a refusal, so that the user can correct the input and try
    // again.
    EXPECT_TRUE(wizard->save_button()->isEnabled());
    EXPECT_FALSE(wizard->busy());
    EXPECT_TRUE(saved.isEmpty());

    // A failure that is no refusal is worded as a failed save.
    server.route("POST", "/screener/alerts", HttpResponse::json(R"({"id": "x"})"));
    // The status is a success but the id is text, so the reply cannot be read as an alert. The
    // wizard cannot confirm the save and reports it as failed.
    save(wizard);
    EXPECT_TRUE(wizard->error_line()->text().startsWith(QStringLiteral("Not saved: ")))
        << wizard->error_line()->text().toStdString();
    wizard->close();
}

TEST_F(WizardTest, EditingKeepsMetricAndConditionAndSendsThePeriodOnlyWhenRepeating)
{
    Alert alert;
    alert.id = 5;
    alert.metric.id = 1;
    alert.type.id = 2;
    alert.type.code = QStringLiteral("less_than");
    // The bound of "less_than" is the upper one. The lower bound of 9 is there to show that it is
    // not picked, and 2.50 loses its trailing zero in the field.
    alert.trigger.upper = wire::Decimal::from_string(std::string_view("2.50"));
    alert.trigger.lower = wire::Decimal::from_string(std::string_view("9"));
    alert.is_active = true;
    alert.repeat_period_minutes = 30;
    QPointer<AlertWizard> wizard = open(alert);
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Alert #5"));
    EXPECT_EQ(wizard->value_field()->text(), QStringLiteral("2.5"));  // the upper bound of "less_than"
    // The options mark metric 1 as unavailable, and a new alert would get metric 2. Editing keeps
    // the alert's own metric, or saving would silently suggest a different one.
    EXPECT_EQ(wizard->metric_box()->currentData().toLongLong(), 1);
    EXPECT_FALSE(wizard->metric_box()->isEnabled());
    EXPECT_FALSE(wizard->type_box()->isEnabled());
    // The default period is 15, so 30 shows that the alert's value takes precedence.
    EXPECT_EQ(wizard->period_field()->value(), 30);                              // the alert's own period
    EXPECT_EQ(wizard->repeat_note()->text(), QStringLiteral("up to 20 times"));  // the options' limit

    wizard->active_box()->setChecked(false);
    server.route("PATCH", "/screener/alerts/5", HttpResponse::json(alert_json(5, false, false)));
    save(wizard);
    EXPECT_TRUE(wizard.isNull());
    // Metric and type are fixed when editing and are not sent. The period of 30 is missing too,
    // because the alert does not repeat.
    EXPECT_EQ(body_json(server.last_request()),
              Json::parse(R"({"trigger": {"value": "2.5"}, "is_repeat": false, "keep_after_done": false,
                              "is_active": false, "lang": "en"})"));

    // The local alert was not changed by the first save, so it can be reused; turning repeat on is
    // the one difference between the two runs.
    alert.is_repeat = true;
    wizard = open(alert);
    save(wizard);
    EXPECT_EQ(body_json(server.last_request())["repeat_period_minutes"], 30);
}

TEST_F(WizardTest, OptionsThatCannotBeLoadedLeaveSaveDisabled)
{
    server.route("GET", "/screener/alerts/options", HttpResponse::json(R"({"detail": "no pair"})", 404));
    // Opened without the open() helper, which waits for Save to become enabled, and that must not
    // happen here.
    QPointer<AlertWizard> wizard =
        open_wizard(client, identity, QString(), QString(), std::nullopt, std::nullopt, nullptr, {});
    // The error line doubles as the sign that the options request has ended.
    ASSERT_TRUE(testkit::wait_until([&] { return !wizard->error_line()->isHidden(); }));
    EXPECT_EQ(wizard->error_line()->text(), QStringLiteral("Screener: no pair"));
    EXPECT_FALSE(wizard->save_button()->isEnabled());
    wizard->close();
    // The wizard is destroyed after close() once events are processed, so the pointer is checked
    // after pumping.
    testkit::pump(10);
    EXPECT_TRUE(wizard.isNull());
}

}  // namespace
}  // namespace qv::screens::screener
