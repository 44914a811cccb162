/*
 * Drives a LevelsPanel against a loopback HTTP server and checks both ends of an action: the
 * request that leaves and what the widgets show before and after the answer. A test hands the
 * panel a binding with set_context, feeds it frames of levels through render_fills, then clicks,
 * drags or edits. The frames are built by hand and not taken from the server's replies, so the
 * test decides when the panel learns that a change has arrived. Outcomes come back through
 * on_status into `statuses`, and waiting for that list to grow is how most asynchronous edits are
 * awaited.
 */
#include "qv_term_desktop/screens/levels/levels_panel.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/screens/levels/level_row_view.h"
#include "qv_term_desktop/screens/levels/level_settings_view.h"
#include "support/api_client_fixture.h"
#include "support/temp_user_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace qv::screens::levels {
namespace {

using contracts::LevelFillView;
using service_test::body_json;
using service_test::Json;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;

// Must name the same binding id that binding() puts into the context, or the routes and the path
// checks below no longer match what the panel sends.
const QString BASE = QStringLiteral("/strategies/") + test::SID_TEXT;
// Also the polarity the panel starts with: levels of this polarity get rows without a call to
// set_active_polarity.
const QString DIV = QStringLiteral("a_long_b_short");

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// The net spread equals the gross and the limit stays unset, so a test that needs a limit sets it
// on the returned level. The lot of 5 is the first lot that binding() offers.
LevelFillView level(std::int64_t idx, const char* side, const char* gross, const QString& polarity = DIV)
{
    LevelFillView f;
    f.idx = idx;
    f.side = wire::OpenEnum<contracts::FillSide>::from_text(side);
    f.polarity = contracts::LevelPolarity::from_text(polarity);
    f.lot_base = dec("5");
    f.spread_gross = dec(gross);
    f.spread_net = dec(gross);
    return f;
}

// Leg B is a copy of leg A on another exchange, so both share the multiplier. The lots are in base
// units; the multiplier turns them into display units, for example 5 base with multiplier 10 shows
// as 0.5.
contracts::BindingDetail binding(QList<Decimal> lots = {dec("5"), dec("10")}, const char* mult = "1")
{
    contracts::BindingDetail d;
    d.id = test::SID;
    contracts::BindingLeg a;
    a.exchange = QStringLiteral("bybit");
    a.symbol = QStringLiteral("BTCUSDT");
    a.quote = QStringLiteral("USDT");
    a.base_multiplier = dec(mult);
    d.leg_a = a;
    d.leg_b = a;
    d.leg_b->exchange = QStringLiteral("okx");
    d.measure_lots_base = lots;
    return d;
}

class LevelsPanelTest : public test::CoreClientTest {
protected:
    void SetUp() override
    {
        CoreClientTest::SetUp();
        // Requests without a route of their own succeed with an empty object, so a test only
        // routes the answers it cares about.
        server.set_default(HttpResponse::json("{}"));
        panel = std::make_unique<LevelsPanel>(client.get());
        panel->on_status = [this](const QString& text) { statuses.append(text); };
    }

    // One action can send several methods at once, as a change of kind sends a PATCH and a PUT.
    // Filtering by method lets a test look at one of them without relying on the order in which
    // they arrived.
    QList<testkit::RecordedRequest> sent(const QByteArray& method) const
    {
        QList<testkit::RecordedRequest> out;
        for (const auto& r : server.requests()) {
            if (r.method == method) {
                out.append(r);
            }
        }
        return out;
    }

    void add(const char* side)
    {
        // Earlier actions may have left statuses behind, so the wait is for one more than before
        // the click. A timeout ends only this helper; the calling test goes on with the failure
        // recorded.
        const int before = int(statuses.size());
        panel->add_button(QString::fromLatin1(side))->click();
        ASSERT_TRUE(testkit::wait_until([&] { return statuses.size() > before; }));
    }

    // An idx is unique only within a side: entry 0 and exit 0 can exist together. Pass the rows of
    // one section, or the result is ambiguous.
    static std::vector<std::int64_t> order(const QList<LevelRow*>& rows)
    {
        std::vector<std::int64_t> out;
        for (LevelRow* r : rows) {
            out.push_back(r->fill().idx);
        }
        return out;
    }

    // Declared before the panel, so it is destroyed after it.
    testkit::TempUserFolder folder;
    std::unique_ptr<LevelsPanel> panel;
    QStringList statuses;
};

TEST_F(LevelsPanelTest, AddingSendsTheFirstLotAndShowsAProvisionalRowUntilTheLevelArrives)
{
    // Multiplier 10 makes base and display units differ, so mixing them up would be noticed: the
    // request must carry 5 while the lot combo reads 0.5.
    panel->set_context(binding({dec("5"), dec("10")}, "10"));
    panel->current_gross = [](const QString&) { return std::optional<Decimal>(Decimal(0)); };  // 0: the default
    const QList<LevelFillView> before = {level(0, "entry", "0.004")};
    panel->render_fills(before);
    add("entry");
    EXPECT_EQ(statuses.last(), QStringLiteral("Entry level added (off — enable with the toggle)"));
    const auto post = sent("POST");
    ASSERT_EQ(post.size(), 1);
    EXPECT_EQ(post[0].path, BASE + QStringLiteral("/levels"));
    const Json body = body_json(post[0]);
    EXPECT_EQ(dec(body["lot_base"].get<std::string>().c_str()), Decimal(5));  // 0.5 display units
    EXPECT_EQ(dec(body["level_limit_base"].get<std::string>().c_str()), Decimal(5));
    EXPECT_EQ(body["spread_gross"], "0.005");
    EXPECT_EQ(body["mode"], "while_holds");
    EXPECT_EQ(body["direction"], "a_long_b_short");

    // The row has no level index yet, so it is looked up by side alone, and it cannot be armed
    // until a frame brings the level.
    LevelRow* provisional = panel->provisional_row(QStringLiteral("entry"));
    ASSERT_TRUE(provisional);
    EXPECT_EQ(provisional->lot_combo()->currentText(), QStringLiteral("0.5"));  // display units
    EXPECT_FALSE(provisional->arm_toggle()->isEnabled());

    // A frame without the new level keeps it; one that brings a new entry level takes it over.
    panel->render_fills(before);
    EXPECT_EQ(panel->provisional_row(QStringLiteral("entry")), provisional);
    panel->render_fills({before[0], level(3, "entry", "0.006")});
    EXPECT_FALSE(panel->provisional_row(QStringLiteral("entry")));
    // The same widget is now found under index 3: the row is adopted, not rebuilt. Its 0.006 lies
    // above the 0.004 of level 0, which gives it rank 1.
    EXPECT_EQ(panel->row(QStringLiteral("entry"), 3), provisional);
    EXPECT_EQ(provisional->rank_label()->text(), QStringLiteral("1"));  // divergence entries: highest first
    EXPECT_TRUE(provisional->arm_toggle()->isEnabled());

    // Unanswered twice, a provisional row goes.
    add("entry");
    // One frame without the new level is tolerated, as checked above; the second one drops the
    // row.
    panel->render_fills(before);
    panel->render_fills(before);
    EXPECT_FALSE(panel->provisional_row(QStringLiteral("entry")));
}

// Switching the kind of an exit level sends the new kind with a starting range of 0.01 and also
// disarms the level. The row itself changes only when a frame reports the level as sliding.
TEST_F(LevelsPanelTest, ARangeProvisionalRowIsNotTakenOverByASimpleLevel)
{
    panel->set_context(binding());
    panel->render_fills({level(0, "exit", "0.001")});
    // Cleared so that the wait for two requests below counts only those caused by the switch.
    server.clear_requests();
    panel->row(QStringLiteral("exit"), 0)->kind_combo()->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it by hand.
    emit panel->row(QStringLiteral("exit"), 0)->kind_combo()->activated(1);
    ASSERT_TRUE(server.wait_for_requests(2));
    const auto patch = sent("PATCH");
    ASSERT_EQ(patch.size(), 1);
    EXPECT_EQ(patch[0].path, BASE + QStringLiteral("/levels/0"));
    EXPECT_EQ(body_json(patch[0])["sliding"], true);
    EXPECT_EQ(body_json(patch[0])["range_from_entry"], "0.01");
    EXPECT_EQ(body_json(sent("PUT")[0])["armed"], false);

    // The frame that brings the new kind replaces the row.
    LevelRow* simple = panel->row(QStringLiteral("exit"), 0);
    auto range = level(0, "exit", "0");
    range.sliding = true;
    range.range_from_entry = dec("0.01");
    panel->render_fills({range});
    LevelRow* replaced = panel->row(QStringLiteral("exit"), 0);
    ASSERT_TRUE(replaced);
    // The index is the same but the kind is not, so the old widget is not reused as it would be
    // for a mere change of values.
    EXPECT_NE(replaced, simple);
    EXPECT_TRUE(replaced->kind_sliding());
}

TEST_F(LevelsPanelTest, RefusedDeletionShowsTheRowAgain)
{
    panel->set_context(binding());
    panel->render_fills({level(2, "entry", "0.004")});
    server.route("DELETE", BASE + QStringLiteral("/levels/2"),
                 HttpResponse::json(R"({"detail":"level is busy"})", 409));
    LevelRow* row = panel->row(QStringLiteral("entry"), 2);
    row->delete_button()->click();
    // Checked before the event loop runs again: the row hides on the click and does not wait for
    // the server's answer.
    EXPECT_TRUE(row->isHidden());
    ASSERT_TRUE(testkit::wait_until([&] { return !statuses.isEmpty(); }));
    EXPECT_EQ(statuses.last(), QStringLiteral("Removing Entry level 2: level is busy"));
    EXPECT_FALSE(row->isHidden());
    // The path holds only the index, which both sides may use, so the side travels in the query.
    EXPECT_EQ(server.last_request().query_value(QStringLiteral("side")), QStringLiteral("entry"));
}

// A drag is kept as an overlay on the frames: with_drags puts the dragged gross over the frame's
// value until a frame comes close enough to it or the edit fails.
TEST_F(LevelsPanelTest, ADraggedGrossShowsUntilConfirmedAndIsDroppedOnFailure)
{
    panel->set_context(binding());
    const QList<LevelFillView> frame = {level(1, "entry", "0.004")};
    panel->render_fills(frame);
    // The first drag's edit fails only after the second drag was made: the second stays.
    server.route("PATCH", BASE + QStringLiteral("/levels/1"), [](const testkit::RecordedRequest& r) {
        // Only the first drag's edit is refused, and late, so its failure arrives when the second
        // drag already holds the level. Dropping the overlay on that failure would lose the newer
        // value.
        if (body_json(r)["spread_gross"] == "0.006123") {
            return HttpResponse::json(R"({"detail":"no"})", 400).delayed(200);
        }
        return HttpResponse::json("{}");
    });
    // 0.0061234 is 0.61234 percent; at 4 decimals that is 0.6123, so the request carries 0.006123.
    panel->apply_drag(QStringLiteral("entry"), 1, dec("0.0061234"));
    panel->apply_drag(QStringLiteral("entry"), 1, dec("0.007"));
    ASSERT_TRUE(testkit::wait_until([&] { return !statuses.isEmpty(); }));
    EXPECT_EQ(statuses.last(), QStringLiteral("Entry level 1: no"));
    ASSERT_TRUE(server.wait_for_requests(2));
    // The dragged gross leaves as the field holds it: 4 decimals of percent.
    std::set<std::string> grosses;
    // Collected in a set because the two edits may reach the server in either order.
    for (const auto& r : sent("PATCH")) {
        grosses.insert(body_json(r)["spread_gross"].get<std::string>());
    }
    EXPECT_TRUE(grosses.contains("0.006123"));

    panel->render_fills(frame);
    // The frame still says 0.004, which is 0.003 away from the drag, so the drag keeps showing.
    // The field holds percent: 0.007 reads 0.7.
    EXPECT_EQ(panel->with_drags(frame)[0].spread_gross, dec("0.007"));
    EXPECT_EQ(panel->row(QStringLiteral("entry"), 1)->gross_field()->decimal_value(), dec("0.7"));
    // A frame within 0.00005 confirms it; the service's values show from then on.
    panel->render_fills({level(1, "entry", "0.00704")});
    // 0.00704 was 0.00004 away from the drag and cleared it. Asking with the old frame proves it:
    // its own 0.004 now comes through unchanged.
    EXPECT_EQ(panel->with_drags(frame)[0].spread_gross, dec("0.004"));

    // A failing drag alone is dropped at once.
    panel->render_fills(frame);
    server.route("PATCH", BASE + QStringLiteral("/levels/1"), HttpResponse::json(R"({"detail":"no"})", 400));
    statuses.clear();
    panel->apply_drag(QStringLiteral("entry"), 1, dec("0.009"));
    // Read before the refusal arrives, so the drag is still laid over the frame; after the status
    // it must be gone from both the overlay and the field.
    EXPECT_EQ(panel->with_drags(frame)[0].spread_gross, dec("0.009"));
    ASSERT_TRUE(testkit::wait_until([&] { return !statuses.isEmpty(); }));
    EXPECT_EQ(panel->with_drags(frame)[0].spread_gross, dec("0.004"));
    EXPECT_EQ(panel->row(QStringLiteral("entry"), 1)->gross_field()->decimal_value(), dec("0.4"));
}

TEST_F(LevelsPanelTest, FramesReuseRowsAndLeaveASectionBeingEditedInPlace)
{
    panel->set_context(binding());
    panel->render_fills(
        {level(0, "entry", "0.004"), level(1, "entry", "0.006"), level(0, "exit", "0.002"), level(1, "exit", "0.001")});
    // Entries of this polarity are listed from the highest gross down and exits from the lowest
    // up, so level 1 leads on both sides: 0.006 over 0.004, and 0.001 under 0.002.
    EXPECT_EQ(order(panel->section_rows(QStringLiteral("entry"))), (std::vector<std::int64_t>{1, 0}));
    EXPECT_EQ(order(panel->section_rows(QStringLiteral("exit"))), (std::vector<std::int64_t>{1, 0}));
    LevelRow* typed = panel->row(QStringLiteral("entry"), 0);

    // Keyboard focus needs an active window, so this test has to show the panel.
    panel->show();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    typed->gross_field()->setFocus();
    ASSERT_TRUE(testkit::wait_until([&] { return typed->gross_field()->hasFocus(); }, 1000));

    // The frame swaps both sides' order: the entry side waits, the exit side moves.
    panel->render_fills({level(0, "entry", "0.008"), level(1, "entry", "0.006"), level(0, "exit", "0.0005"),
                         level(1, "exit", "0.001")});
    EXPECT_EQ(panel->row(QStringLiteral("entry"), 0), typed);
    EXPECT_TRUE(typed->gross_field()->hasFocus());
    // By gross, level 0 with 0.008 should now lead, but moving rows would disturb the field being
    // typed in. The exit section has no focus and is sorted at once.
    EXPECT_EQ(order(panel->section_rows(QStringLiteral("entry"))), (std::vector<std::int64_t>{1, 0}));
    EXPECT_EQ(order(panel->section_rows(QStringLiteral("exit"))), (std::vector<std::int64_t>{0, 1}));
    // Neither taking the focus nor rendering a frame may count as an edit.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LevelsPanelTest, OtherPolarityLevelsAreNotShownNorCounted)
{
    panel->set_context(binding());
    auto mine = level(0, "entry", "0.004");
    mine.limit_base = dec("10");
    auto other = level(1, "entry", "0.004", QStringLiteral("a_short_b_long"));
    other.limit_base = dec("99");
    panel->render_fills({mine, other});
    EXPECT_FALSE(panel->row(QStringLiteral("entry"), 1));
    // Only the 10 of the active polarity is summed; the hidden level's 99 would make it 109.
    EXPECT_EQ(panel->summary()->text(), QStringLiteral("Total entry limit: <b>10 BTC</b>"));
    // No new frame follows: the panel keeps hidden levels and shows them from the last frame when
    // the polarity changes.
    panel->set_active_polarity(QStringLiteral("a_short_b_long"));
    EXPECT_FALSE(panel->row(QStringLiteral("entry"), 0));
    EXPECT_TRUE(panel->row(QStringLiteral("entry"), 1));
}

// Rows are still rendered without a context, so the delete button and the settings dialog can be
// used; each of them has to hold back its request.
TEST_F(LevelsPanelTest, WithoutABindingNothingIsSent)
{
    panel->add_button(QStringLiteral("exit"))->click();
    EXPECT_EQ(statuses.last(), QStringLiteral("Levels: binding not open"));
    panel->render_fills({level(0, "entry", "0.004")});
    panel->row(QStringLiteral("entry"), 0)->delete_button()->click();
    auto* dialog = panel->open_settings();
    // Edited before accepting because an untouched dialog sends nothing anyway, which would prove
    // nothing here.
    dialog->verify_field(true)->setValue(5);
    dialog->accept();
    // Gives a request sent by mistake time to reach the server before the check for none.
    testkit::pump(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

// In the dialog's accessors true picks the entry side and false the exit side. Stored values
// beyond a field's range are shown cut to its maximum, so what is sent must not simply be read
// back from the fields.
TEST_F(LevelsPanelTest, SettingsSendOnlyWhatTheUserChanged)
{
    panel->set_context(binding());
    contracts::LevelSettingsView settings;
    settings.entry_verify_sec = dec("75");  // beyond the field's 60
    settings.exit_verify_sec = dec("0.3");
    settings.entry_requote_timeout_sec = 900;  // beyond the field's 600
    settings.exit_requote_timeout_sec = 3;
    panel->set_settings(settings);

    auto* untouched = panel->open_settings();
    EXPECT_EQ(untouched->verify_field(true)->decimal_value(), dec("60"));
    EXPECT_FALSE(untouched->verify_note(true)->isHidden());
    EXPECT_EQ(untouched->restore_field(true)->value(), 600);
    EXPECT_TRUE(untouched->verify_note(false)->isHidden());
    untouched->accept();  // nothing changed: nothing sent
    // A rejected edit sends nothing. Its 9 differs from the stored 3, so accepting it would have
    // caused a request.
    auto* cancelled = panel->open_settings();
    cancelled->restore_field(false)->setValue(9);
    cancelled->reject();
    testkit::pump(50);
    EXPECT_TRUE(server.requests().isEmpty());

    auto* edited = panel->open_settings();
    edited->restore_field(false)->setValue(9);
    edited->accept();
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(server.last_request().method, "PUT");
    EXPECT_EQ(server.last_request().path, BASE + QStringLiteral("/session/level-settings"));
    // The service's out-of-range values go back untouched.
    EXPECT_EQ(body_json(server.last_request()),
              Json::parse(R"({"entry_verify_sec":"75","exit_verify_sec":"0.3","entry_requote_timeout_sec":900,)"
                          R"("exit_requote_timeout_sec":9})"));
}

TEST_F(LevelsPanelTest, LocksDisableSectionsWithTheirNote)
{
    panel->set_context(binding());
    // Gives entry enabled, exit enabled and note shown, in that order. isHidden is used because
    // the panel is never shown here, and isVisible would then be false for the note in any case.
    const auto state = [&] {
        return std::make_tuple(panel->section(QStringLiteral("entry"))->isEnabled(),
                               panel->section(QStringLiteral("exit"))->isEnabled(), !panel->lock_note()->isHidden());
    };
    EXPECT_EQ(state(), std::make_tuple(true, true, false));
    panel->set_leg_lock({QStringLiteral("Other")});
    EXPECT_EQ(state(), std::make_tuple(false, false, true));
    EXPECT_TRUE(panel->lock_note()->text().contains(u"(Other)"));
    // With false as the second argument the lock covers entries only, so existing positions can
    // still be closed through the exit section.
    panel->set_leg_lock({QStringLiteral("Other")}, false);
    EXPECT_EQ(state(), std::make_tuple(false, true, true));
    // Each lock is lifted before the next is set, so every expected state has a single cause.
    panel->set_leg_lock({});
    panel->set_polarity_lock(QStringLiteral("a_short_b_long"));
    EXPECT_EQ(state(), std::make_tuple(false, true, true));
    panel->set_polarity_lock(std::nullopt);
    panel->set_commission_block(true);
    // The commission block leaves both sections usable and only shows the note. Its effect is on
    // the arm toggles of entry rows, including rows rendered after it was set.
    EXPECT_EQ(state(), std::make_tuple(true, true, true));
    panel->render_fills({level(0, "entry", "0.004"), level(0, "exit", "0.002")});
    EXPECT_FALSE(panel->row(QStringLiteral("entry"), 0)->arm_toggle()->isEnabled());
    EXPECT_TRUE(panel->row(QStringLiteral("exit"), 0)->arm_toggle()->isEnabled());
}

}  // namespace
}  // namespace qv::screens::levels
