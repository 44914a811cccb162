/*
 * Runs the form's save from button or call to server reply, for new bindings and for updates. A
 * save first checks the fields, then asks the signer for a passcode if a connected leg needs a
 * signature, then sends its requests and reports through the status line and the on_saved and
 * on_connections callbacks. FormSaveTest fakes the create, collection and mandate replies, and
 * FormUpdateTest builds on it for a loaded binding. Tests read the requests the fake server
 * recorded to prove what was sent, and what was held back.
 */
#include "form_fixture.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/identity/device_errors.h"
#include "qv_term_desktop/runtime/signing/signer.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

namespace qv::screens::binding_form::test {
namespace {

// Two well-formed ids that differ, so the id handed to on_saved tells whether the new binding or
// the existing duplicate was opened.
const QString NEW_ID = QStringLiteral("cccccccc-0000-4000-8000-000000000001");
const QString DUP_ID = QStringLiteral("dddddddd-0000-4000-8000-000000000002");

// Gives the passcode it holds (none: the prompt was closed) and signs with fixed texts.
class TestSigner : public signing::Signer {
public:
    std::optional<QString> passcode = QStringLiteral("123456");
    int prompts = 0;
    // Runs while the passcode is being asked for, before an answer is given, so a test can look at
    // the form at that moment.
    std::function<void()> on_prompt = [] {};
    int mandates_signed = 0;
    // Makes mandates() throw after the passcode was accepted, which separates a failing key from a
    // closed prompt.
    bool key_broken = false;

    async::Task<std::optional<QString>> code(QObject*, QString) override
    {
        ++prompts;
        on_prompt();
        co_return passcode;
    }
    async::Task<QList<contracts::MandateInput>> mandates(QString, identity::MandateBuilder builder) override
    {
        ++mandates_signed;
        if (key_broken) {
            throw identity::DeviceKeyError(QStringLiteral("unreadable"));
        }
        // Calls the form's own builder with a fixed device text and the current time, so the code
        // that builds the mandates runs too. One fixed signature is returned for each object it
        // makes.
        const auto objects = builder(QStringLiteral("ZGV2aWNl"), identity::Instant::now_utc());
        QList<contracts::MandateInput> out;
        for (qsizetype i = 0; i < objects.size(); ++i) {
            out.append(contracts::MandateInput{QStringLiteral("mandate-text"), QStringLiteral("c2ln")});
        }
        co_return out;
    }
    async::Task<QList<QList<QString>>> orders(QString, QList<identity::JsonValue>,
                                              std::optional<signing::Targets>) override
    {
        co_return {};
    }
    async::Task<std::optional<QString>> device() override { co_return QStringLiteral("ZGV2aWNl"); }
    QList<identity::SignerKey> receipt_keys() const override { return {}; }
    async::Task<signing::RegistryPtr> registry(api::CoreApiClient&, bool) override { co_return signing::RegistryPtr(); }
    async::Task<> remember_group(int) override { co_return; }
    async::Task<> forget_key() override { co_return; }
};

// Answers the next yes/no question as the user would, once it is on screen.
void answer_next_question(bool yes)
{
    // Has to be armed before the save starts, since the question comes up while the save is
    // running. It looks every 10 ms and answers the first visible dialog it finds, so no other
    // dialog should be open. It has no parent and deletes itself once it has answered.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, yes] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
                // Stopped before the dialog closes, so a later tick cannot answer a second
                // question.
                timer->stop();
                timer->deleteLater();
                yes ? dialog->accept() : dialog->reject();
                return;
            }
        }
    });
    timer->start(10);
}

class FormSaveTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // Replaces the form made by the base fixture with one that uses the test signer. The
        // callbacks are set after this, because they belong to the new form.
        form = std::make_unique<StrategyFormView>(*client, &signer);
        form->resize(1300, 900);
        form->show();
        form->on_saved = [this](QUuid id) { saved.append(id); };
        form->on_connections = [this](QString note) { connections.append(note); };
        // Creating answers with version 1 and signing with version 2, so the version in the status
        // line shows which reply the form used last.
        server.route("POST", QStringLiteral("/strategies"),
                     [this](const testkit::RecordedRequest&) { return json(reply_detail(NEW_ID, 1)); });
        server.route("POST", QStringLiteral("/strategies/") + NEW_ID + QStringLiteral("/data-collection/start"),
                     HttpResponse::json(QByteArray::fromStdString(
                         Json{{"binding_id", NEW_ID.toStdString()}, {"collecting", true}}.dump())));
        server.route("PUT", QStringLiteral("/strategies/") + NEW_ID + QStringLiteral("/mandate"),
                     [this](const testkit::RecordedRequest&) { return json(reply_detail(NEW_ID, 2)); });
    }

    // The name is fixed, whatever the form sent. Id and version are the parts that tell replies
    // apart.
    Json reply_detail(const QString& id, int version) const
    {
        Json reply = detail_json();
        reply["id"] = id.toStdString();
        reply["name"] = "ETH pair";
        reply["version"] = version;
        return reply;
    }

    // Leg A on bybit perp, leg B on gate spot, both with their keyed connections unless
    // `connected` is false; both checked.
    void fill(bool connected = true)
    {
        run(form->open_create());
        form->name_field()->setText(QStringLiteral("ETH pair"));
        choose_exchange(Leg::a, "bybit");
        if (!connected) {
            // The last row of the connection list stands for no connection, and the request then
            // carries a null account id. The exchange is chosen first because the list depends on
            // it.
            leg(Leg::a)->account_combo()->setCurrentIndex(leg(Leg::a)->account_combo()->count() - 1);
        }
        choose_exchange(Leg::b, "gate");
        choose_market(Leg::b, "spot");
        if (!connected) {
            leg(Leg::b)->account_combo()->setCurrentIndex(leg(Leg::b)->account_combo()->count() - 1);
        }
        run(form->check_ticker(Leg::a));
        run(form->check_ticker(Leg::b));
        // Drops the default lots, so that the request holds a single known lot. The row is given
        // by its base, 0.01, with a quote of 0.
        form->lot_grid()->clear_rows();
        form->lot_grid()->add_row(Decimal(0), d("0.01"));
    }

    int count(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        for (const auto& request : server.requests()) {
            // The whole path must match, so a request to start collection under a binding's id
            // does not count as a create.
            n += request.method == method && request.path == path;
        }
        return n;
    }

    TestSigner signer;
    QList<QUuid> saved;
    QStringList connections;
};

TEST_F(FormSaveTest, CreatingWithoutAConnectedLegAsksNothingAndStartsCollection)
{
    fill(false);
    run(form->save());
    EXPECT_EQ(signer.prompts, 0);
    EXPECT_EQ(count("POST", QStringLiteral("/strategies")), 1);
    const Json sent = service_test::body_json(server.requests_to(QStringLiteral("/strategies")).first());
    EXPECT_TRUE(sent["account_a_id"].is_null());
    EXPECT_EQ(sent["measure_lots_base"], Json::array({"0.01"}));
    EXPECT_EQ(sent["leverage_b"], nullptr);  // the spot leg
    EXPECT_EQ(sent["margin_mode_a"], "cross");
    EXPECT_EQ(form->status_line()->text(), QStringLiteral("Created “ETH pair” (v1) · collection started"));
    EXPECT_EQ(saved, QList<QUuid>{QUuid::fromString(NEW_ID)});
}

TEST_F(FormSaveTest, CreatingWithAConnectedLegSignsAfterwardsOrSendsNothingWithoutThePasscode)
{
    fill();
    // An empty passcode acts as a closed prompt. No create request follows, which shows that the
    // passcode is asked for before anything is sent and that no unsigned binding is left behind.
    signer.passcode.reset();
    run(form->save());
    EXPECT_EQ(signer.prompts, 1);
    EXPECT_EQ(count("POST", QStringLiteral("/strategies")), 0);
    EXPECT_EQ(form->status_line()->text(), QStringLiteral("Not saved: signing the binding needs the passcode"));
    EXPECT_TRUE(saved.isEmpty());

    signer.passcode = QStringLiteral("123456");
    run(form->save());
    EXPECT_EQ(count("POST", QStringLiteral("/strategies")), 1);
    // The mandate goes out in a second request after the create, since its path needs the id the
    // server gave the new binding.
    EXPECT_EQ(count("PUT", QStringLiteral("/strategies/") + NEW_ID + QStringLiteral("/mandate")), 1);
    EXPECT_EQ(form->status_line()->text(), QStringLiteral("Created “ETH pair” (v2) · signed · collection started"));
    EXPECT_EQ(saved.size(), 1);
}

TEST_F(FormSaveTest, ARefusedSignatureStillReportsTheCreatedBindingAndOffersTheConnections)
{
    // Takes the place of the fixture's successful mandate reply. The create still succeeds, so the
    // status keeps version 1 and names the missing signature instead of calling the whole save a
    // failure.
    server.route("PUT", QStringLiteral("/strategies/") + NEW_ID + QStringLiteral("/mandate"),
                 HttpResponse::json(
                     R"({"detail": "no owner", "code": "mandate_refused", "params": {"reason": "no_owner"}})", 400));
    fill();
    QList<QString> order;
    form->on_saved = [&](QUuid) { order.append(QStringLiteral("saved")); };
    form->on_connections = [&](QString) { order.append(QStringLiteral("connections")); };
    run(form->save());
    EXPECT_TRUE(form->status_line()->text().startsWith(QStringLiteral("Created “ETH pair” (v1) · not signed: ")))
        << form->status_line()->text().toStdString();
    // The created binding is reported first and the connections are offered after it, so the order
    // of the two callbacks is part of what callers rely on.
    EXPECT_EQ(order, (QList<QString>{"saved", "connections"}));
}

TEST_F(FormSaveTest, ADuplicateOffersTheExistingBindingOnlyByAWellFormedId)
{
    fill(false);
    // The existing binding is archived, so accepting the question must unarchive it before it is
    // opened. on_saved then gets the existing id, not a new one.
    server.route("POST", QStringLiteral("/strategies"),
                 HttpResponse::json(QByteArray::fromStdString(Json{{"detail", "exists"},
                                                                   {"binding_id", DUP_ID.toStdString()},
                                                                   {"binding_status", "archived"}}
                                                                  .dump()),
                                    409));
    server.route("POST", QStringLiteral("/strategies/") + DUP_ID + QStringLiteral("/unarchive"),
                 HttpResponse::json("{}"));
    answer_next_question(true);
    run(form->save());
    EXPECT_EQ(count("POST", QStringLiteral("/strategies/") + DUP_ID + QStringLiteral("/unarchive")), 1);
    EXPECT_EQ(saved, QList<QUuid>{QUuid::fromString(DUP_ID)});

    saved.clear();
    // This id is not a UUID. It must not become part of a request path or reach on_saved, so the
    // reply is treated as a plain refusal. No answer is armed here, as no question is expected.
    server.route(
        "POST", QStringLiteral("/strategies"),
        HttpResponse::json(R"({"detail": "exists", "binding_id": "../accounts/1", "binding_status": "active"})", 409));
    run(form->save());
    EXPECT_TRUE(form->status_line()->text().startsWith(QStringLiteral("Rejected: ")))
        << form->status_line()->text().toStdString();
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(FormSaveTest, ASecondPressWhileSavingSendsNothingMore)
{
    fill(false);
    // The click starts the save and returns while it is still running, so the saving state must be
    // set before the first wait.
    form->save_button()->click();
    EXPECT_TRUE(form->saving());
    EXPECT_FALSE(form->save_button()->isEnabled());
    form->save_button()->click();
    // Calls save directly, past the disabled button, so the form itself has to turn away a second
    // save. The wait below lets the first one finish before requests are counted.
    run(form->save());
    ASSERT_TRUE(testkit::wait_until([&] { return !form->saving(); }));
    EXPECT_EQ(count("POST", QStringLiteral("/strategies")), 1);
    EXPECT_TRUE(form->save_button()->isEnabled());
}

TEST_F(FormSaveTest, FormProblemsStopTheSaveBeforeAnyRequest)
{
    fill(false);
    // Spaces alone count as no name.
    form->name_field()->setText(QStringLiteral("  "));
    run(form->save());
    EXPECT_EQ(form->status_line()->text(), QStringLiteral("Check the form — Enter a binding name"));
    form->name_field()->setText(QStringLiteral("x"));
    // The valid lot from fill() is still in the grid, so one bad row is enough to stop the save.
    form->lot_grid()->add_row(Decimal(1));  // 1 USD at 50000 rounds to no lot at 0.001
    run(form->save());
    EXPECT_TRUE(form->status_line()->text().startsWith(QStringLiteral("Check the form — A lot with a quote above 0")));
    EXPECT_TRUE(form->status_line()->styleSheet().contains(design::colors().loss));
    EXPECT_EQ(count("POST", QStringLiteral("/strategies")), 0);
}

TEST_F(FormSaveTest, DefaultLotsThatRoundToNoLotCountAsNoneAndTheRestAreSaved)
{
    run(form->open_create());
    form->name_field()->setText(QStringLiteral("BTC pair"));
    choose_exchange(Leg::a, "bybit");
    choose_exchange(Leg::b, "gate");
    choose_market(Leg::b, "spot");
    run(form->check_ticker(Leg::a));
    run(form->check_ticker(Leg::b));
    // 20, 40, 70, 100 and 150 USD at 50000 with the pair step 0.001: the first is no lot.
    ASSERT_EQ(form->lot_grid()->row_count(), 5);
    EXPECT_FALSE(form->lot_grid()->note(0)->isHidden());

    // An earlier refusal does not stand under the passcode prompt.
    form->name_field()->clear();
    run(form->save());
    EXPECT_TRUE(form->status_line()->styleSheet().contains(design::colors().loss));
    form->name_field()->setText(QStringLiteral("BTC pair"));
    // The starting text differs from the expected empty one, so the check also fails if the prompt
    // never came. Both legs keep their connections here, which is why this save asks for a
    // passcode.
    QString status_at_prompt = QStringLiteral("not asked");
    signer.on_prompt = [&] { status_at_prompt = form->status_line()->text(); };
    run(form->save());
    EXPECT_EQ(status_at_prompt, QString());
    ASSERT_EQ(count("POST", QStringLiteral("/strategies")), 1);
    const Json sent = service_test::body_json(server.requests_to(QStringLiteral("/strategies")).first());
    // Five rows give three lots: 20 USD rounds to none, and 40 and 70 USD both round to 0.001,
    // which is sent once.
    EXPECT_EQ(sent["measure_lots_base"], Json::array({"0.001", "0.002", "0.003"}));
    EXPECT_EQ(saved.size(), 1);
    EXPECT_TRUE(form->status_line()->styleSheet().isEmpty());

    // A lot the user typed that rounds to no lot still holds the save up.
    form->lot_grid()->quote_field(4)->selectAll();
    QTest::keyClicks(form->lot_grid()->quote_field(4), QStringLiteral("10"));
    run(form->save());
    EXPECT_TRUE(form->status_line()->text().startsWith(QStringLiteral("Check the form — A lot with a quote above 0")));
}

// Saves changes to an existing binding. A test edits `loaded` first and then calls load(), which
// parses it into the form, and the update reply is built from the same JSON, so both sides agree
// on the saved state.
class FormUpdateTest : public FormSaveTest {
protected:
    void SetUp() override
    {
        FormSaveTest::SetUp();
        loaded = detail_json();
        const QString id = QString::fromStdString(detail_json()["id"].get<std::string>());
        path = QStringLiteral("/strategies/") + id;
        server.route("GET", path + QStringLiteral("/measure-readiness"),
                     HttpResponse::json(R"({"grid_mode": "manual", "need": 60})"));
        // Reads `loaded` when the request arrives, so edits a test makes after SetUp show up in
        // the reply. Version 4 follows the loaded version 3.
        server.route("PUT", path, [this](const testkit::RecordedRequest&) {
            Json reply = loaded;
            reply["version"] = 4;
            return json(reply);
        });
    }
    void load() { run(form->load_for_edit(wire::parse<contracts::BindingDetail>(loaded.dump()))); }

    QString path;
    Json loaded;
};

TEST_F(FormUpdateTest, AnUpdateWithoutKeyedLegsSavesWithoutSigningAndKeepsTheSavedSettings)
{
    // Leg B has no connection in the stock detail, so clearing leg A's leaves no leg that needs a
    // signature.
    loaded["account_a_id"] = nullptr;
    load();
    form->name_field()->setText(QStringLiteral("Renamed"));
    form->lot_grid()->clear_rows();
    run(form->save());
    EXPECT_EQ(signer.prompts, 0);
    const Json sent = service_test::body_json(server.requests_to(path).last());
    EXPECT_EQ(sent["name"], "Renamed");
    EXPECT_TRUE(sent["mandate"].is_null());
    // The test does not touch this setting, so it must come from the loaded binding. The same goes
    // for the leverage below: its field shows 2, yet 2.5 is sent.
    EXPECT_EQ(sent["entry_verify_sec"], "1.5");
    EXPECT_EQ(sent["leverage_a"], "2.5");  // the loaded leverage goes back as it was
    EXPECT_EQ(sent["margin_mode_a"], "isolated");
    // The name in the status comes from the server's reply, not from the field, which holds
    // “Renamed”.
    EXPECT_EQ(form->status_line()->text(), QStringLiteral("Saved “BTC spread” (v4)"));
    // Collection is started after a create, not after an update.
    EXPECT_EQ(count("POST", path + QStringLiteral("/data-collection/start")), 0);
}

TEST_F(FormUpdateTest, ALeverageChangeOnAConnectedLegIsSigned)
{
    load();
    form->lot_grid()->clear_rows();
    // Leg A keeps its connection, so a new leverage on it needs the user's signature.
    leg(Leg::a)->leverage()->setValue(5);
    run(form->save());
    EXPECT_EQ(signer.prompts, 1);
    const Json sent = service_test::body_json(server.requests_to(path).last());
    EXPECT_EQ(sent["leverage_a"], "5");
    // An update carries its mandate in the same request as the changed fields, unlike a create,
    // where the signature follows in a request of its own.
    EXPECT_EQ(sent["mandate"]["sig"], "c2ln");
    EXPECT_TRUE(form->status_line()->text().endsWith(QStringLiteral(" · signed")));

    // The device key fails: nothing is saved and the user is told this computer could not sign.
    signer.key_broken = true;
    // Taken after the first save, so the comparison below covers the failed save alone.
    const auto puts = server.requests_to(path).size();
    // Another change of leverage, so that this save has to sign as well. The passcode is still
    // accepted, and the failure comes from the key afterwards, before the update is sent.
    leg(Leg::a)->leverage()->setValue(6);
    run(form->save());
    EXPECT_EQ(server.requests_to(path).size(), puts);
    EXPECT_EQ(form->status_line()->text(),
              QStringLiteral("This computer could not sign. Try again; if it fails again, contact support."));
}

}  // namespace
}  // namespace qv::screens::binding_form::test
