/*
 * Drives the bindings list widget against a local test server, a JSON store in a temporary folder
 * and frames parsed from a data file. State reaches the view in two ways: apply_snapshot takes a
 * merged stream frame at once, while refresh and the archive filter fetch over REST and have to be
 * waited for. Tests then read the result back from the table model, the status line, the pager and
 * the stored keys. Rows in the model are those of the current page after filtering, so filters,
 * page size and page number all change what the helpers find.
 */
#include "qv_term_desktop/screens/bindings/home_list_view.h"

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "support/api_client_fixture.h"
#include "support/event_pump.h"
#include "support/frames_fixture.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QValidator>

namespace qv::screens::bindings {
namespace {

using Json = nlohmann::ordered_json;
using testkit::HttpResponse;

// Both ids have to match bindings in the fixture data: totals are looked up by them, and the route
// for range settings is built from the ETH one.
const QUuid BTC = QUuid::fromString(QLatin1String("3f2b8c1e-6a4d-4e1f-9b7a-2c5d8e9f0a11"));
const QUuid ETH = QUuid::fromString(QLatin1String("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

// Reads and parses the file again on each call, so a test may edit its copy (a name, a flag, a
// period) without touching what a later call returns.
Json fixture_data()
{
    const QByteArray bytes = testkit::read_data(QStringLiteral("frames/state_full.json"));
    return Json::parse(bytes.begin(), bytes.end())["data"];
}

QByteArray dump(const Json& j)
{
    return QByteArray::fromStdString(j.dump());
}

// The client and the server come from the base class. The folder is declared before the store, so
// it is destroyed after it and the store's path stays valid for the store's whole life. Views are
// locals of the tests and go before both.
class HomeListViewTest : public qv::test::CoreClientTest {
protected:
    void SetUp() override
    {
        CoreClientTest::SetUp();
        store = std::make_unique<config::JsonStore>(folder.file(QStringLiteral("view_state.json")));
    }

    // With show set to false the view stays hidden, which is the state where frames are parked
    // instead of applied. The size is set before showing so the first layout already has it.
    std::unique_ptr<HomeListView> make_view(bool show = true)
    {
        auto view = std::make_unique<HomeListView>(*client, *store);
        view->resize(1600, 900);
        if (show) {
            view->show();
        }
        return view;
    }

    // Wraps the data in the stream's "state" envelope and sends it through the real parser. One
    // merger serves all frames of a test, so a later frame is merged after the earlier ones, as on
    // a live stream.
    api::MergedState frame(const Json& data)
    {
        Json message = {{"type", "state"}, {"data", data}};
        return merger.merge(contracts::parse_state_message(message.dump()));
    }

    // Returns the display text only. A cell covered by an editor widget gives an empty string
    // here, and its value has to be read from the widget through indexWidget.
    QString cell(HomeListView& view, int row, int col)
    {
        return view.table()->model()->index(row, col).data().toString();
    }

    // Scans the rows now in the model and returns the first match, or -1. A binding that is
    // filtered out or on another page is not found, so callers check the result before using it as
    // a row. The row has to be looked up again after a change of sort or filter.
    int row_of(HomeListView& view, const QString& name)
    {
        for (int r = 0; r < view.table()->model()->rowCount(); ++r) {
            if (cell(view, r, NAME_COL) == name) {
                return r;
            }
        }
        return -1;
    }

    testkit::TempUserFolder folder;
    std::unique_ptr<config::JsonStore> store;
    api::StateMerger merger = api::state_merger();
};

TEST_F(HomeListViewTest, AFixtureFrameFillsTheRowsCellsAndUnrealizedSums)
{
    auto view = make_view();
    view->apply_snapshot(frame(fixture_data()));
    ASSERT_EQ(view->table()->model()->rowCount(), 3);
    const int eth = row_of(*view, QStringLiteral("ETH OKX/Gate"));
    const int pepe = row_of(*view, QStringLiteral("1000PEPE spot/perp"));
    // Fatal checks, because a row of -1 would make each later cell lookup fail with a misleading
    // message.
    ASSERT_GE(eth, 0);
    ASSERT_GE(pepe, 0);
    EXPECT_EQ(cell(*view, eth, STATUS_COL), QStringLiteral("Open · no hedge"));
    EXPECT_EQ(cell(*view, pepe, STATUS_COL), QStringLiteral("rebalancing"));
    EXPECT_EQ(cell(*view, eth, PNL_COLS[1]), QStringLiteral("-3.2700"));
    // The editors cover the calc cells.
    EXPECT_EQ(cell(*view, eth, LOT_COL), QString());
    EXPECT_TRUE(qobject_cast<QComboBox*>(view->table()->indexWidget(view->table()->model()->index(eth, LOT_COL))));
    // A binding without lots has a disabled lot editor.
    auto* pepe_lot = qobject_cast<QComboBox*>(view->table()->indexWidget(view->table()->model()->index(pepe, LOT_COL)));
    ASSERT_TRUE(pepe_lot);
    EXPECT_FALSE(pepe_lot->isEnabled());
    EXPECT_FALSE(view->commission_note()->isVisible());
    EXPECT_EQ(view->status_line()->idle(), QStringLiteral("Online"));

    Json data = fixture_data();
    data["commission_block"] = true;
    view->apply_snapshot(frame(data));
    // isVisible is true only when the parents are shown too, so this check depends on make_view
    // having shown the view.
    EXPECT_TRUE(view->commission_note()->isVisible());
    EXPECT_FALSE(view->shown_stale());
    // Losing the connection keeps the rows but marks them stale. Calling it a second time must
    // change nothing, and the next frame alone clears both the mark and the message.
    view->connection_lost();
    EXPECT_EQ(view->status_line()->idle(), QStringLiteral("No connection. Check your internet connection"));
    EXPECT_TRUE(view->shown_stale()) << "the rows may no longer hold";
    view->connection_lost();
    EXPECT_TRUE(view->shown_stale());
    view->apply_snapshot(frame(data));
    EXPECT_EQ(view->status_line()->idle(), QStringLiteral("Online"));
    EXPECT_FALSE(view->shown_stale());
}

TEST_F(HomeListViewTest, FramesWhileHiddenAreParkedAndOnlyTheLastIsApplied)
{
    auto view = make_view(false);
    // The three frames differ only in the first binding's name, so the name found after showing
    // tells which frame was applied.
    for (const char* name : {"first", "second", "third"}) {
        Json data = fixture_data();
        data["bindings"][0]["name"] = name;
        view->apply_snapshot(frame(data));
    }
    EXPECT_TRUE(view->has_parked_frame());
    EXPECT_EQ(view->table()->model()->rowCount(), 0);
    // The countdown timer runs only while the view is visible: it is idle before the first show,
    // starts with it and stops again on hide.
    EXPECT_FALSE(view->countdown().isActive());
    view->show();
    // There is no event pumping after show, so the parked frame has to be applied and released
    // within the show call itself.
    EXPECT_FALSE(view->has_parked_frame());
    EXPECT_TRUE(view->countdown().isActive());
    EXPECT_GE(row_of(*view, QStringLiteral("third")), 0);
    view->hide();
    EXPECT_FALSE(view->countdown().isActive());
}

TEST_F(HomeListViewTest, HeaderSortsExcludeEachOtherAndSaveOnlyTheirKeys)
{
    // A key of another screen is put in the store first. The view's save has to merge its own keys
    // into the file; writing only its own object would lose this one.
    store->save(Json{{"screener.tabs", Json::array({"keep"})}});
    auto view = make_view();
    view->apply_snapshot(frame(fixture_data()));
    auto header = [&](int col) { return view->table()->model()->headerData(col, Qt::Horizontal).toString(); };
    // A fresh view sorts by last update, newest first, without anything stored for it.
    EXPECT_EQ(header(UPDATED_COL), QStringLiteral("Updated  ▼"));
    EXPECT_EQ(header(CREATED_COL), QStringLiteral("Created"));

    view->header_clicked(CREATED_COL);
    // The two date sorts exclude each other: turning on one sets the other to off, and both values
    // are saved so that a reload cannot bring back the pair.
    EXPECT_EQ(view->selection().created_sort, DATE_DESC);
    EXPECT_EQ(view->selection().activity_sort, DATE_OFF);
    EXPECT_EQ(header(CREATED_COL), QStringLiteral("Created  ▼"));
    EXPECT_EQ(header(UPDATED_COL), QStringLiteral("Updated"));
    Json saved = store->load();
    EXPECT_EQ(saved["list.date_sort"], "date_desc");
    EXPECT_EQ(saved["list.activity_sort"], "date_off");
    EXPECT_EQ(saved["screener.tabs"], Json::array({"keep"}));

    // Choosing the active mode saves nothing and keeps the page; the other one saves.
    store->save(Json::object());
    view->choose_range_mode(CONVERGENCE);
    // The store was emptied just before, so any key found here would have been written by choosing
    // the mode that was already active.
    EXPECT_TRUE(store->load().empty());
    view->choose_range_mode(DIVERGENCE);
    EXPECT_EQ(store->load()["list.range_mode"], "divergence");
    EXPECT_EQ(header(RANGE_COL), QStringLiteral("Spread range, %\n▾ (Divergence)"));

    // A new view reads the stored states back.
    auto again = make_view();
    EXPECT_EQ(again->selection().mode, DIVERGENCE);
    // The emptied store had lost the sort saved by the header click. Finding it here means that
    // the range mode save wrote the list's other settings along with the mode.
    EXPECT_EQ(again->selection().created_sort, DATE_DESC);

    // The name sort does not switch off the date sort. Both arrows are back at the end of this
    // test, once the delta sort is off.
    view->header_clicked(NAME_COL);
    EXPECT_EQ(header(NAME_COL), QStringLiteral("Name  ▲"));
    view->header_clicked(DELTA_COL);
    EXPECT_EQ(header(DELTA_COL), QStringLiteral("Spread delta, %  ▼"));
    // The delta sort lasts only as long as the view; it is not among the saved keys.
    EXPECT_FALSE(store->load().contains("list.delta_sort"));
    // The delta sort replaces the others while it is on: theirs show no arrow, and come back
    // when it is off.
    EXPECT_EQ(header(NAME_COL), QStringLiteral("Name"));
    EXPECT_EQ(header(CREATED_COL), QStringLiteral("Created"));
    // The delta header cycles in three clicks: the first gave the descending arrow, and these two
    // bring it round to off.
    view->header_clicked(DELTA_COL);
    view->header_clicked(DELTA_COL);
    EXPECT_EQ(header(DELTA_COL), QStringLiteral("Spread delta, %"));
    EXPECT_EQ(header(NAME_COL), QStringLiteral("Name  ▲"));
    EXPECT_EQ(header(CREATED_COL), QStringLiteral("Created  ▼"));
}

// Fields take percent and the filter works in fractions, so "0,5" is read as 0.5 and divided by
// 100 to give 0.005. A comma counts as the decimal point, outer spaces are dropped, and text that
// is not yet a number, such as "-" or ".", means no filter rather than zero.
TEST_F(HomeListViewTest, ThresholdFieldsParseAndRefuseWhatTheyDoNotTake)
{
    struct Case {
        const char* text;
        const char* expected;  // fraction, or null for no filter
    };
    const std::vector<Case> cases = {
        {"0,5", "0.005"}, {" 12.25 ", "0.1225"}, {"", nullptr}, {"-", nullptr}, {".", nullptr}, {"-0.1", "-0.001"},
    };
    for (const Case& c : cases) {
        const OptDecimal value = HomeListView::parse_threshold(QString::fromLatin1(c.text));
        EXPECT_EQ(value, c.expected ? OptDecimal(Decimal::from_string(std::string_view(c.expected))) : std::nullopt)
            << c.text;
    }
    auto view = make_view();
    // Intermediate counts as accepted, since a validator has to let half-typed text through. Only
    // Invalid makes the field refuse a keystroke.
    auto accepts = [](QLineEdit* field, const char* text) {
        QString s = QString::fromLatin1(text);
        int pos = 0;
        return field->validator()->validate(s, pos) != QValidator::Invalid;
    };
    // The entry field takes no minus sign and at most four digits before the separator: "12345" is
    // refused, while "1234,5678" passes. The funding difference can be negative, so its field does
    // take the sign.
    EXPECT_FALSE(accepts(view->header_field(ENTRY_COL), "-1"));
    EXPECT_FALSE(accepts(view->header_field(ENTRY_COL), "12345"));
    EXPECT_TRUE(accepts(view->header_field(ENTRY_COL), "1234,5678"));
    EXPECT_TRUE(accepts(view->header_field(FUNDING_DIFF_COL), "-1"));

    view->apply_snapshot(frame(fixture_data()));
    // A threshold no corridor reaches empties the table; clearing it brings every row back.
    view->header_field(DELTA_COL)->setText(QStringLiteral("9999"));
    // Filtering happens inside setText, with no delay to wait for. A delay added to the fields
    // would break these immediate checks.
    EXPECT_EQ(view->table()->model()->rowCount(), 0);
    view->header_field(DELTA_COL)->clear();
    EXPECT_EQ(view->table()->model()->rowCount(), 3);
    // The name filter ignores case and matches part of the name: "eth" finds "ETH OKX/Gate".
    view->header_field(NAME_COL)->setText(QStringLiteral("eth"));
    EXPECT_EQ(view->table()->model()->rowCount(), 1);
}

TEST_F(HomeListViewTest, RowsPerPageGoesToPageOneAndThePageClampsOnALargeFrame)
{
    const std::string message = testkit::large_state_frame(500, 50, 50);
    auto view = make_view();
    view->apply_snapshot(merger.merge(contracts::parse_state_message(message)));
    EXPECT_EQ(view->table()->model()->rowCount(), 50);
    // 500 bindings at the default 50 rows a page make 10 pages.
    EXPECT_EQ(view->pager()->pages(), 10);
    // Emitting the pager's signal stands in for a click on page 10.
    emit view->pager()->page_changed(10);
    EXPECT_EQ(view->selection().page, 10);
    view->rows_per_page_field()->setValue(500);
    EXPECT_EQ(view->selection().page, 1);
    EXPECT_EQ(view->table()->model()->rowCount(), 500);
    // 60 rows a page give 9 pages: eight full ones hold 480 rows and the last holds 20. Page 9 is
    // therefore the highest valid page when the filter below leaves nothing, and the page has to
    // fall back to 1, not 0.
    view->rows_per_page_field()->setValue(60);
    emit view->pager()->page_changed(9);
    view->header_field(NAME_COL)->setText(QStringLiteral("no such binding"));
    EXPECT_EQ(view->pager()->page(), 1);
    EXPECT_EQ(view->table()->model()->rowCount(), 0);
}

TEST_F(HomeListViewTest, RefreshLoadsOverRestAndAFailureKeepsTheRows)
{
    const Json data = fixture_data();
    server.route("GET", QStringLiteral("/strategies"), HttpResponse::json(dump(data["bindings"])));
    server.route("GET", QStringLiteral("/strategies/totals"), HttpResponse::json(dump(data["totals"])));
    server.route("GET", QStringLiteral("/orders"), HttpResponse::json(dump(data["orders"])));
    server.route("GET", QStringLiteral("/positions"), HttpResponse::json(dump(data["positions"])));
    auto view = make_view();
    // Runs the refresh to its end before returning, so the checks below see the finished state.
    service_test::run(view->refresh(true));
    EXPECT_EQ(view->table()->model()->rowCount(), 3);
    EXPECT_EQ(view->status_line()->text(), QStringLiteral("Refreshed"));
    // After a refresh the unrealized figure is the totals' own.
    const int btc = row_of(*view, QStringLiteral("BTC Binance/Bybit"));
    // A frame has the view work out the unrealized sum, but after a REST load it has to equal the
    // figure in the totals reply.
    EXPECT_EQ(view->data().unrealized_of(BTC), view->data().totals_of(BTC)->unrealized_pnl);
    EXPECT_GE(btc, 0);

    // One reply fails by its HTTP status. The other is valid JSON with a number where an id string
    // belongs, so it fails only when it is parsed. Both have to end in the same way.
    const struct {
        const char* what;
        HttpResponse reply;
    } failures[] = {
        {"refused", HttpResponse::json(R"({"detail": "totals are down"})", 500)},
        {"an answer that does not read", HttpResponse::json(R"([{"strategy_id": 5}])")},
    };
    for (const auto& f : failures) {
        // Only the totals route is replaced and the other three still answer well. One bad reply
        // has to reject the whole load, or new rows would stand beside old totals.
        server.route("GET", QStringLiteral("/strategies/totals"), f.reply);
        service_test::run(view->refresh());
        EXPECT_EQ(view->table()->model()->rowCount(), 3) << f.what;
        EXPECT_TRUE(view->status_line()->text().startsWith(QStringLiteral("Load error: ")))
            << f.what << ": " << view->status_line()->text().toStdString();
        EXPECT_TRUE(view->data().totals_of(ETH)) << f.what;
    }
}

// At start-up the list is loaded over REST while the stream already runs: a frame that comes
// before the replies are all in is newer than they are and keeps its rows.
TEST_F(HomeListViewTest, AFrameDuringARefreshIsNotOverwrittenByItsOlderReplies)
{
    server.route("GET", QStringLiteral("/strategies"), HttpResponse::json("[]"));
    server.route("GET", QStringLiteral("/strategies/totals"), HttpResponse::json("[]"));
    server.route("GET", QStringLiteral("/positions"), HttpResponse::json("[]"));
    auto view = make_view();
    // The frame is built before the refresh starts, so the handler below has only to apply it.
    const api::MergedState later = frame(fixture_data());
    // Applying the frame from inside the handler places it exactly between the start of the
    // refresh and its last reply. The empty lists that arrive afterwards are then older than the
    // rows and have to be dropped.
    server.route("GET", QStringLiteral("/orders"), [&](const testkit::RecordedRequest&) {
        view->apply_snapshot(later);
        return HttpResponse::json("[]");
    });
    service_test::run(view->refresh());
    EXPECT_EQ(view->table()->model()->rowCount(), 3);
    ASSERT_TRUE(view->data().totals_of(BTC));

    // With no frame in between, the replies are the newest there is.
    server.route("GET", QStringLiteral("/orders"), HttpResponse::json("[]"));
    service_test::run(view->refresh());
    EXPECT_EQ(view->table()->model()->rowCount(), 0);
}

TEST_F(HomeListViewTest, TheArchiveIsReadPageByPageUntilAShortPage)
{
    const Json data = fixture_data();
    Json page = Json::array();
    // A page with exactly ARCHIVE_PAGE entries looks full, which is what makes the view ask for
    // another one.
    for (int i = 0; i < HomeListView::ARCHIVE_PAGE; ++i) {
        Json b = data["bindings"][2];
        // A name-based UUID of the counter gives each entry its own id, and the same ids on every
        // run.
        b["id"] = QUuid::createUuidV5(QUuid(), QString::number(i)).toString(QUuid::WithoutBraces).toStdString();
        b["name"] = "old " + std::to_string(i);
        b["status"] = "archived";
        page.push_back(b);
    }
    // The short page reuses an entry under a new id, so it counts as one more binding and not as a
    // repeat of the first page.
    Json last = Json::array({page[0]});
    last[0]["id"] = "11111111-2222-4333-8444-555555555555";
    server.route("GET", QStringLiteral("/strategies/archived"), [&](const testkit::RecordedRequest& r) {
        return r.raw_query.contains("offset=0") ? HttpResponse::json(dump(page)) : HttpResponse::json(dump(last));
    });
    auto view = make_view();
    view->apply_snapshot(frame(data));
    // Choosing the filter starts the archive load by itself, and the table stays empty until all
    // pages are in.
    view->choose_status_filter(STATUS_ARCHIVED);
    EXPECT_EQ(view->table()->model()->rowCount(), 0);  // until the archive arrives
    ASSERT_TRUE(testkit::wait_until([&] { return view->archived_bindings().has_value(); }));
    EXPECT_EQ(view->archived_bindings()->size(), HomeListView::ARCHIVE_PAGE + 1);
    const QList<testkit::RecordedRequest> asked = server.requests_to(QStringLiteral("/strategies/archived"));
    // Two requests for 501 bindings: the first page is full, so a second is asked for at offset
    // 500, and its single entry ends the loop. At 50 rows a page this makes 11 pages.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].raw_query.contains("offset=500"));
    EXPECT_EQ(view->pager()->pages(), 11);

    // A refused archive counts as empty and says so.
    server.route("GET", QStringLiteral("/strategies/archived"), HttpResponse::json(R"({"detail": "nope"})", 500));
    server.route("GET", QStringLiteral("/strategies"), HttpResponse::json(dump(data["bindings"])));
    server.route("GET", QStringLiteral("/strategies/totals"), HttpResponse::json("[]"));
    server.route("GET", QStringLiteral("/orders"), HttpResponse::json("[]"));
    server.route("GET", QStringLiteral("/positions"), HttpResponse::json("[]"));
    service_test::run(view->refresh());
    // The optional tells "not loaded yet" from "loaded and empty". After a refusal it has to hold
    // an empty list, otherwise the view would look as if it were still waiting.
    ASSERT_TRUE(view->archived_bindings().has_value());
    EXPECT_TRUE(view->archived_bindings()->isEmpty());
    EXPECT_EQ(view->table()->model()->rowCount(), 0);
}

TEST_F(HomeListViewTest, RangeEditorsSendForLiveBindingsAndFallBackAfterAFailure)
{
    Json data = fixture_data();
    data["bindings"][1]["range_period"] = 0;
    // The refusal is what makes the editor go back to its earlier value.
    server.route("POST",
                 QStringLiteral("/strategies/") + ETH.toString(QUuid::WithoutBraces) + QStringLiteral("/range-view"),
                 HttpResponse::json(R"({"detail": "not now"})", 500));
    auto view = make_view();
    view->apply_snapshot(frame(data));
    const int eth = row_of(*view, QStringLiteral("ETH OKX/Gate"));
    auto* spin = qobject_cast<QSpinBox*>(view->table()->indexWidget(view->table()->model()->index(eth, PERIOD_COL)));
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->value(), 60);
    // setValue emits the same change signal as the user's typing, so this alone sends the request.
    spin->setValue(90);
    ASSERT_TRUE(server.wait_for_requests(1));
    const Json body = Json::parse(server.requests().back().body.toStdString());
    EXPECT_EQ(body["period"], 90);
    // The refused 90 has to give way to the 60 that was shown before, so the editor does not
    // display a period the server does not have.
    ASSERT_TRUE(testkit::wait_until([&] { return spin->value() == 60; }));
    EXPECT_TRUE(view->status_line()->text().startsWith(QStringLiteral("Failed to save calc settings: ")));

    // The same binding in the next frame keeps its editor.
    view->apply_snapshot(frame(data));
    // Compares pointers: a rebuilt editor with the same value would fail here, and would take
    // focus and half-typed input away from the user on every frame.
    EXPECT_EQ(view->table()->indexWidget(
                  view->table()->model()->index(row_of(*view, QStringLiteral("ETH OKX/Gate")), PERIOD_COL)),
              spin);
}

}  // namespace
}  // namespace qv::screens::bindings
