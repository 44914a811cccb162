/*
 * Runs the bulk actions of the binding list (open, stop collection, archive, restore) on three
 * selected rows and checks both the requests sent and the summary in the status line. The fixture
 * loads a recorded state into the view and selects every row. Each test then sets server replies
 * and hooks before it calls an action. A failure on one binding must not stop the others: it is
 * counted and named in the summary.
 */
#include "qv_term_desktop/screens/bindings/home_list_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "support/api_client_fixture.h"
#include "support/event_pump.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QMenu>
#include <QTableView>

namespace qv::screens::bindings {
namespace {

using Json = nlohmann::ordered_json;
using testkit::HttpResponse;

Json fixture_data()
{
    const QByteArray bytes = testkit::read_data(QStringLiteral("frames/state_full.json"));
    return Json::parse(bytes.begin(), bytes.end())["data"];
}

QString path_of(const Json& binding, const char* tail)
{
    return QStringLiteral("/strategies/") + QString::fromStdString(binding["id"].get<std::string>()) +
           QString::fromLatin1(tail);
}

// Answers the next yes/no question as the user would.
void answer_next_question(bool yes)
{
    // A zero timer fires only once an event loop runs, so this has to be called before the action
    // that asks. By then the dialog is up, and the first visible one gets the answer; with none
    // visible nothing happens.
    QTimer::singleShot(0, [yes] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
                yes ? dialog->accept() : dialog->reject();
                return;
            }
        }
    });
}

// Holds a shown view with all rows selected. The recorded JSON stays in data, so the tests take
// ids and request paths from the same bindings that the view displays.
class HomeListActionsTest : public qv::test::CoreClientTest {
protected:
    void SetUp() override
    {
        CoreClientTest::SetUp();
        store = std::make_unique<config::JsonStore>(folder.file(QStringLiteral("view_state.json")));
        data = fixture_data();
        for (const char* p : {"/strategies", "/strategies/totals", "/orders", "/positions"}) {
            server.route("GET", QString::fromLatin1(p),
                         HttpResponse::json(p == std::string("/strategies")
                                                ? QByteArray::fromStdString(data["bindings"].dump())
                                                : QByteArray("[]")));
        }
        view = std::make_unique<HomeListView>(*client, *store);
        view->resize(1400, 800);
        view->show();
        Json message = {{"type", "state"}, {"data", data}};
        view->apply_snapshot(merger.merge(contracts::parse_state_message(message.dump())));
        // In this mode each selectRow() adds to the selection. In the extended mode each call
        // would replace the row before it and leave one selected.
        view->table()->setSelectionMode(QAbstractItemView::MultiSelection);
        for (int r = 0; r < view->table()->model()->rowCount(); ++r) {
            view->table()->selectRow(r);
        }
    }

    QString flashed() const { return view->status_line()->text(); }

    // Members are destroyed in reverse order, so the view goes first, then the store it was built
    // on, and the folder with the store's file last.
    testkit::TempUserFolder folder;
    std::unique_ptr<config::JsonStore> store;
    api::StateMerger merger = api::state_merger();
    Json data;
    std::unique_ptr<HomeListView> view;
};

TEST_F(HomeListActionsTest, OpeningPassesTheSelectionToOneOrManyHooks)
{
    QList<QPair<QUuid, QString>> opened;
    view->on_open = [&](QUuid id, QString name) { opened.append({id, name}); };
    view->open_selected();
    ASSERT_EQ(opened.size(), 3);
    int many_calls = 0;
    // With on_open alone, the hook ran once per selected row. Now that on_open_many is set, the
    // same selection arrives as one call with three pairs.
    view->on_open_many = [&](QList<QPair<QUuid, QString>> pairs) {
        ++many_calls;
        EXPECT_EQ(pairs.size(), 3);
    };
    view->open_selected();
    EXPECT_EQ(many_calls, 1);

    view->table()->clearSelection();
    view->open_selected();
    EXPECT_EQ(flashed(), QStringLiteral("Select a binding (Ctrl/Shift — several)"));
    EXPECT_EQ(view->row_menu(), nullptr);
}

TEST_F(HomeListActionsTest, CollectionStopCountsAndNamesEachFailure)
{
    // The catch-all reply serves every POST except the one for the second binding, which has its
    // own 409 route below. Two of three succeed, hence 2/3 in the summary.
    server.route("POST", testkit::LoopbackHttpServer::ANY,
                 HttpResponse::json(QByteArray::fromStdString(
                     Json{{"binding_id", data["bindings"][0]["id"]}, {"collecting", false}}.dump())));
    server.route("POST", path_of(data["bindings"][1], "/data-collection/stop"),
                 HttpResponse::json(R"({"detail": "busy"})", 409));
    service_test::run(view->control_collection(false));
    EXPECT_TRUE(flashed().startsWith(QStringLiteral("Collection stopped: 2/3 · errors — ETH OKX/Gate: ")))
        << flashed().toStdString();
    EXPECT_FALSE(server.requests_to(QStringLiteral("/strategies")).isEmpty());  // refreshed
}

TEST_F(HomeListActionsTest, ArchiveSignsOnlyThroughTheSignerAndSkipsUnreadableBindings)
{
    const Json& btc = data["bindings"][0];
    const Json& eth = data["bindings"][1];
    const Json& pepe = data["bindings"][2];
    // A detail reply is the list entry plus the fields that follow. The PEPE one is a copy with
    // its own id, so both can be read, while ETH answers 404.
    Json detail = btc;
    detail["instrument_a_id"] = "11111111-2222-4333-8444-555555555555";
    detail["instrument_b_id"] = "11111111-2222-4333-8444-555555555556";
    detail["account_a_id"] = nullptr;
    detail["account_b_id"] = nullptr;
    detail["leverage_a"] = "5";
    detail["leverage_b"] = nullptr;
    detail["margin_mode_a"] = "isolated";
    detail["margin_mode_b"] = nullptr;
    detail["min_order_base_a"] = "0.001";
    detail["min_order_base_b"] = "0.001";
    server.route("GET", path_of(btc, ""), HttpResponse::json(QByteArray::fromStdString(detail.dump())));
    Json pepe_detail = detail;
    pepe_detail["id"] = pepe["id"];
    server.route("GET", path_of(pepe, ""), HttpResponse::json(QByteArray::fromStdString(pepe_detail.dump())));
    server.route("GET", path_of(eth, ""), HttpResponse::json(R"({"detail": "gone"})", 404));
    server.route("POST", testkit::LoopbackHttpServer::ANY, HttpResponse::json("{}"));

    QList<QUuid> asked;
    // The signer sees just the details that could be read. It takes them by value, so the
    // coroutine keeps its own copy of the list.
    view->revoke_signer = [&](QList<contracts::BindingDetail> details)
        -> async::Task<std::optional<QHash<QUuid, contracts::MandateInput>>> {
        for (const auto& d : details) {
            asked.append(d.id);
        }
        // The test signer: only BTC was signed on this computer.
        QHash<QUuid, contracts::MandateInput> out;
        out.insert(details.front().id, contracts::MandateInput{QStringLiteral("{\"m\":1}"), QStringLiteral("c2ln")});
        co_return out;
    };
    QList<QUuid> changed;
    view->on_archive_changed = [&](QList<QUuid> ids) { changed = ids; };
    answer_next_question(true);
    service_test::run(view->archive_selected(true));

    EXPECT_EQ(asked.size(), 2);
    // No detail for ETH means no archive request for it, although the catch-all route would have
    // accepted one.
    ASSERT_EQ(server.requests_to(path_of(eth, "/archive")).size(), 0);
    const auto btc_post = server.requests_to(path_of(btc, "/archive"));
    const auto pepe_post = server.requests_to(path_of(pepe, "/archive"));
    ASSERT_EQ(btc_post.size(), 1);
    ASSERT_EQ(pepe_post.size(), 1);
    // The signature goes out in the body. A binding that the signer left out of the map is still
    // archived, with an empty body.
    EXPECT_EQ(Json::parse(btc_post[0].body.toStdString())["sig"], "c2ln");
    EXPECT_TRUE(pepe_post[0].body.isEmpty());
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(flashed().startsWith(QStringLiteral("To archive: 2/3 · errors — ETH OKX/Gate: ")))
        << flashed().toStdString();
}

TEST_F(HomeListActionsTest, AGiveUpOfTheSignerOrADeclinedQuestionSendsNothing)
{
    server.route("GET", testkit::LoopbackHttpServer::ANY, HttpResponse::json(R"({"detail": "no"})", 404));
    view->revoke_signer =
        [](QList<contracts::BindingDetail>) -> async::Task<std::optional<QHash<QUuid, contracts::MandateInput>>> {
        // Returning nullopt gives up the whole action. That differs from a map that lacks a
        // binding, which still lets that binding be archived.
        co_return std::nullopt;
    };
    bool changed = false;
    view->on_archive_changed = [&](QList<QUuid>) { changed = true; };
    answer_next_question(true);
    service_test::run(view->archive_selected(true));
    answer_next_question(false);
    service_test::run(view->archive_selected(true));
    // The request log covers both rounds, the give-up and the declined question, so neither may
    // have sent a POST.
    for (const auto& r : server.requests()) {
        EXPECT_NE(r.method, "POST") << r.path.toStdString();
    }
    EXPECT_FALSE(changed);
}

TEST_F(HomeListActionsTest, RestoringAsksNothingAndTheFrozenAccountDisablesIt)
{
    server.route("POST", testkit::LoopbackHttpServer::ANY, HttpResponse::json(R"({"detail": "not archived"})", 400));
    bool changed = false;
    view->on_archive_changed = [&](QList<QUuid>) { changed = true; };
    // No answer is queued here, because restoring must not open a question. All three requests are
    // refused, so the summary reads 0/3 and the change hook stays silent.
    service_test::run(view->archive_selected(false));
    EXPECT_TRUE(flashed().startsWith(QStringLiteral("From archive: 0/3 · errors — "))) << flashed().toStdString();
    EXPECT_FALSE(changed);

    state::freeze_state().set_until(QDateTime::currentDateTimeUtc().addDays(1));
    // The menu is built after the freeze is set. The last action is then disabled with the reason
    // as its tooltip, while the one before it stays usable.
    QMenu* menu = view->row_menu();
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    EXPECT_TRUE(actions.front()->text().endsWith(QStringLiteral(" (3)")));
    EXPECT_FALSE(actions.back()->isEnabled());
    EXPECT_TRUE(actions.back()->toolTip().startsWith(QStringLiteral("Unavailable: the account is frozen until ")));
    EXPECT_TRUE(actions[actions.size() - 2]->isEnabled());
    delete menu;
}

}  // namespace
}  // namespace qv::screens::bindings
