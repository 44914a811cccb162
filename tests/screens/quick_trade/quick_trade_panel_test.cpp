/*
 * Checks the quick trade panel from a button press to the posted JSON and back to the text it
 * shows, using a loopback server. set_context() gives the panel its binding, and that decides
 * lots, pair step and unit scaling before a press can send anything. Full success goes to
 * on_status, while other outcomes go to the refusal line, with on_unsigned also called when a
 * leg's answer says the mandate is missing. A press locks its button for a short time and until
 * the answer arrives, so tests that press again must wait for it to be enabled.
 */
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "support/api_client_fixture.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv::screens::quick_trade {
namespace {

using contracts::ManualAction;
using contracts::ManualScope;
using service_test::body_json;
using service_test::Json;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;

const QString TRADE_PATH = QStringLiteral("/strategies/") + test::SID_TEXT + QStringLiteral("/manual-trade");

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// Without a step, step_base stays unset and the leg puts no step limit on the volume. The
// multiplier is the number of asset units in one displayed unit, "10" in the scaling tests.
contracts::BindingLeg leg(const char* exchange, std::optional<const char*> step = std::nullopt, const char* mult = "1")
{
    contracts::BindingLeg l;
    l.exchange = QString::fromLatin1(exchange);
    l.symbol = QStringLiteral("ETHUSDT");
    l.quote = QStringLiteral("USDT");
    if (step) {
        l.step_base = dec(*step);
    }
    l.base_multiplier = dec(mult);
    return l;
}

// The default lot of 1 fills the empty volume fields, which is why many tests press a button
// without typing. Passing {} offers no lots and leaves the volume empty.
contracts::BindingDetail binding(QList<Decimal> lots = {dec("1")})
{
    contracts::BindingDetail d;
    d.id = test::SID;
    d.leg_a = leg("bybit");
    d.leg_b = leg("okx");
    d.measure_lots_base = lots;
    return d;
}

// Only the action varies. The legs are always a buy and a sell of 1, whatever was requested, so
// the tests read the sent volume from the request and not from this answer.
QByteArray all_placed(const char* action = "open")
{
    return QByteArray(R"({"binding_id":")") + test::SID_TEXT.toLatin1() + R"(","action":")" + action +
           R"(","placed":2,"total":2,"legs":[)"
           R"({"leg":"A","exchange":"bybit","symbol":"ETHUSDT","side":"buy","size_base":"1","placed":true},)"
           R"({"leg":"B","exchange":"okx","symbol":"ETHUSDT","side":"sell","size_base":"1","placed":true}]})";
}

class QuickTradePanelTest : public test::CoreClientTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first because the panel is built on the client it provides.
        CoreClientTest::SetUp();
        panel = std::make_unique<QuickTradePanel>(client.get());
        panel->on_status = [this](const QString& text) { statuses.append(text); };
        panel->on_unsigned = [this] { ++unsigned_calls; };
    }

    QPushButton* open_both() const { return panel->button(ManualAction::open, ManualScope::both); }

    // Presses the button and waits for its trade to be answered.
    void trade(QPushButton* button)
    {
        // Counted before the click, so the helper works after earlier trades too. The button must
        // be enabled here: click() on a disabled one does nothing and the wait for a request would
        // fail.
        const auto before = server.requests().size();
        button->click();
        ASSERT_TRUE(server.wait_for_requests(int(before) + 1));
        // A request reaching the server does not mean the panel has its reply. This second wait
        // runs until the sending flags are down, after which the result texts can be checked.
        ASSERT_TRUE(testkit::wait_until([&] {
            return !panel->sending(ManualAction::open, ManualScope::both) &&
                   !panel->sending(ManualAction::close, ManualScope::both) &&
                   !panel->sending(ManualAction::open, ManualScope::a) &&
                   !panel->sending(ManualAction::open, ManualScope::b);
        }));
    }

    // Declared in the derived fixture, so it is destroyed before the client it was built on, which
    // belongs to the base.
    std::unique_ptr<QuickTradePanel> panel;
    QStringList statuses;
    int unsigned_calls = 0;
};

TEST_F(QuickTradePanelTest, AButtonStaysDisabledAndSendingUntilItsTradeIsAnswered)
{
    // 1500 ms outlasts both the 300 ms press lock and the 400 ms pump below, so what still
    // disables the button then is the missing answer.
    server.route("POST", TRADE_PATH, HttpResponse::json(all_placed()).delayed(1500));
    panel->set_context(binding());
    QPushButton* button = open_both();
    ASSERT_EQ(button->text(), QStringLiteral("Open"));

    button->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Sending…"));
    ASSERT_TRUE(server.wait_for_requests(1));
    // Past the 300 ms press lock the answer is still out: the button stays locked, and a click
    // that reaches it anyway sends nothing.
    testkit::pump(400);
    EXPECT_TRUE(panel->sending(ManualAction::open, ManualScope::both));
    EXPECT_FALSE(button->isEnabled());
    button->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !statuses.isEmpty(); }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Open"));
    // The sides, sizes and exchanges in this text come from the answer's legs, in the order A, B.
    EXPECT_EQ(statuses.first(), QStringLiteral("Open: sent 2/2 — A BUY 1 BYBIT:ETHUSDT · B SELL 1 OKX:ETHUSDT"));
    EXPECT_TRUE(panel->refusal_line()->isHidden());

    const auto request = server.last_request();
    EXPECT_EQ(request.method, "POST");
    // Compared as parsed JSON, so key order does not matter. The volume 1 is the binding's lot,
    // and a long A with a short B is the direction when none was set.
    EXPECT_EQ(body_json(request),
              Json::parse(R"({"action":"open","scope":"both","size_base":"1","direction":"a_long_b_short"})"));

    // Once answered and past the press lock, the same button sends again.
    trade(button);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(QuickTradePanelTest, DoublePressWithinTheLockSendsOneTrade)
{
    server.route("POST", TRADE_PATH, HttpResponse::json(all_placed()));
    panel->set_context(binding());
    panel->open_volume()->setEditText(QStringLiteral("1"));
    open_both()->click();
    // This second click falls within the press lock of the first. The pump after the status gives
    // a wrongly sent second request time to show up in the count.
    open_both()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return statuses.size() == 1; }));
    testkit::pump(50);
    EXPECT_EQ(server.requests().size(), 1);
    // A quick answer does not end the press lock early, so the button may still be disabled after
    // the status has arrived.
    ASSERT_TRUE(testkit::wait_until([&] { return open_both()->isEnabled(); }, 1000));
    trade(open_both());
    EXPECT_EQ(server.requests().size(), 2);
}

// Runs one combined open per case and checks where the result goes. A partial or failed trade must
// stay on the refusal line, since a passing status could hide that one leg is open without the
// other.
TEST_F(QuickTradePanelTest, TradeOutcomesGoToTheRefusalLineOrTheStatusHook)
{
    struct Case {
        const char* name;
        HttpResponse answer;
        const char* refusal;  // null: the line stays empty
        bool status;
        int unsigned_calls;
    };
    // Leg B has a code in place of a side and size, so its part of the line is the code's text
    // while leg A still reports the 0.5 it traded.
    const QByteArray half =
        R"({"binding_id":")" + test::SID_TEXT.toLatin1() +
        R"(","action":"open","placed":1,"total":2,"legs":[)"
        R"({"leg":"A","exchange":"bybit","symbol":"ETHUSDT","side":"buy","size_base":"0.5","placed":true},)"
        R"({"leg":"B","exchange":"okx","symbol":"ETHUSDT","placed":false,"code":"manual_insufficient_funds"}]})";
    // The refusal sits in a leg of an accepted request, and this form calls on_unsigned. The same
    // code as a 403 for the whole request, further down, gives only the text and leaves the
    // counter at 0.
    const QByteArray mandate = R"({"binding_id":")" + test::SID_TEXT.toLatin1() +
                               R"(","action":"open","placed":0,"total":2,"legs":[)"
                               R"({"leg":"A","exchange":"bybit","symbol":"ETHUSDT","placed":false,)"
                               R"("code":"mandate_refused","params":{"reason":"no_mandate"}}]})";
    const std::vector<Case> cases = {
        {"all placed", HttpResponse::json(all_placed()), nullptr, true, 0},
        {"one of two placed", HttpResponse::json(half),
         "Open: sent 1/2 — A BUY 0.5 BYBIT:ETHUSDT · B: not enough funds on the exchange — top up or reduce the lot",
         false, 0},
        {"no signed mandate", HttpResponse::json(mandate), "Open: sent 0/2 — A: The binding is not signed", false, 1},
        {"refused request", HttpResponse::json(R"({"code":"mandate_refused","params":{"reason":"no_mandate"}})", 403),
         "The binding is not signed", false, 0},
        {"no answer after sending", HttpResponse::no_answer(),
         "No answer from the server — the action may have been carried out; check before repeating", false, 0},
        {"unreadable answer", HttpResponse::json(R"({"legs":"x"})"),
         "No answer from the server — the action may have been carried out; check before repeating", false, 0},
    };
    // The panel from SetUp() was built on the former client, so each case below makes its own
    // panel and hooks on this one.
    client = make_client(QStringLiteral("tok"), 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel = std::make_unique<QuickTradePanel>(client.get());
        // The hooks write to fixture members that outlast the panel; without this reset a case
        // would count the results of the one before.
        statuses.clear();
        unsigned_calls = 0;
        panel->on_status = [this](const QString& text) { statuses.append(text); };
        panel->on_unsigned = [this] { ++unsigned_calls; };
        panel->set_context(binding());
        server.route("POST", TRADE_PATH, c.answer);
        trade(open_both());
        if (c.refusal) {
            EXPECT_EQ(panel->refusal_line()->text(), QString::fromUtf8(c.refusal));
            EXPECT_FALSE(panel->refusal_line()->isHidden());
        } else {
            EXPECT_TRUE(panel->refusal_line()->text().isEmpty());
        }
        EXPECT_EQ(statuses.size(), c.status ? 1 : 0);
        EXPECT_EQ(unsigned_calls, c.unsigned_calls);
        // Whatever the outcome, including no answer at all, the button must become usable again.
        EXPECT_TRUE(testkit::wait_until([&] { return open_both()->isEnabled(); }, 1000));
    }
}

TEST_F(QuickTradePanelTest, TransportFailureBeforeSendingShowsNoConnection)
{
    QString dead_base;
    {
        // The server lives only for this block. Its address is kept and nothing listens there
        // afterwards, so the connection fails before a request can leave.
        LoopbackHttpServer gone;
        dead_base = gone.base();
    }
    api::CoreApiClient dead(dead_base, QStringLiteral("tok"), 1.0);
    QuickTradePanel p(&dead);
    p.set_context(binding());
    p.button(ManualAction::close, ManualScope::both)->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !p.refusal_line()->text().isEmpty(); }));
    // Nothing was sent, so the text speaks of the connection and does not warn that the action may
    // have been carried out, as it does when an answer is lost.
    EXPECT_EQ(p.refusal_line()->text(), QStringLiteral("No connection. Check your internet connection"));
}

TEST_F(QuickTradePanelTest, VolumesThatCannotBeSentAreRefusedOnTheLine)
{
    // The route would answer a trade with success, so the empty request list at the end shows that
    // the panel itself held every press back.
    server.route("POST", TRADE_PATH, HttpResponse::json(all_placed()));
    // Without a binding: the text, and the button is still locked for the press.
    open_both()->click();
    EXPECT_EQ(panel->refusal_line()->text(), QStringLiteral("Quick trade: binding not open"));
    EXPECT_FALSE(open_both()->isEnabled());
    ASSERT_TRUE(testkit::wait_until([&] { return open_both()->isEnabled(); }, 1000));

    auto steps = binding({});
    // The steps 0.004 and 0.006 first meet at 0.012, three of one and two of the other. That
    // common multiple is the pair step in the texts below.
    steps.leg_a = leg("bybit", "0.004");
    steps.leg_b = leg("okx", "0.006");
    panel->set_context(steps);
    EXPECT_TRUE(panel->open_volume()->currentText().isEmpty());
    open_both()->click();
    EXPECT_EQ(panel->refusal_line()->text(), QStringLiteral("Volume must be greater than zero"));

    // Below one common step nothing can be sent.
    ASSERT_TRUE(testkit::wait_until([&] { return open_both()->isEnabled(); }, 1000));
    // 0.01 is a valid number above zero but holds no whole step of 0.012, so rounding down would
    // leave nothing to trade.
    panel->open_volume()->setEditText(QStringLiteral("0.01"));
    open_both()->click();
    EXPECT_EQ(panel->refusal_line()->text(),
              QStringLiteral("Volume is below the pair step 0.012 base — nothing was sent"));
    // Gives a request that should not exist time to arrive before the list is checked.
    testkit::pump(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(QuickTradePanelTest, OffStepVolumeWarnsAndSendsTheFlooredMultiple)
{
    server.route("POST", TRADE_PATH, HttpResponse::json(all_placed("close")));
    auto steps = binding({});
    steps.leg_a = leg("bybit", "0.004");
    steps.leg_b = leg("okx", "0.006");
    panel->set_context(steps);
    // 0.05 holds four whole steps of 0.012, and 4 × 0.012 = 0.048. The warning appears as soon as
    // the volume is set, before any press.
    panel->close_volume()->setEditText(QStringLiteral("0.05"));
    EXPECT_EQ(panel->warning_line()->text(),
              QStringLiteral("⚠ Exit — volume isn't a multiple of the pair step 0.012 base. Risk of position desync. "
                             "0.048 base will be sent."));
    EXPECT_FALSE(panel->warning_line()->isHidden());
    // The warning does not block the trade; it goes out with the rounded volume that the line
    // announced.
    trade(panel->button(ManualAction::close, ManualScope::both));
    EXPECT_EQ(body_json(server.last_request())["size_base"], "0.048");
    EXPECT_EQ(body_json(server.last_request())["action"], "close");
}

TEST_F(QuickTradePanelTest, LotsAreOfferedInDisplayUnitsAndSentInConfigUnits)
{
    // Measure lots 10 and 5 are offered ascending; an empty volume takes the smallest, a typed
    // one stays.
    panel->close_volume()->setEditText(QStringLiteral("7"));
    panel->set_context(binding({dec("10"), dec("5")}));
    ASSERT_EQ(panel->open_volume()->count(), 2);
    EXPECT_EQ(panel->open_volume()->itemText(0), QStringLiteral("5"));
    EXPECT_EQ(panel->open_volume()->itemText(1), QStringLiteral("10"));
    EXPECT_EQ(panel->open_volume()->currentText(), QStringLiteral("5"));
    EXPECT_EQ(panel->close_volume()->currentText(), QStringLiteral("7"));
    EXPECT_EQ(panel->open_volume()->unit(), QStringLiteral("ETH"));

    // With a display multiplier of 10 a volume of 2 leaves as 20, per-leg on leg B, in the
    // active polarity.
    server.route("POST", TRADE_PATH, HttpResponse::json(all_placed()));
    auto scaled = binding({});
    // Only leg A has the multiplier, yet the order for leg B alone is scaled too: the displayed 2
    // becomes 2 × 10 = 20.
    scaled.leg_a = leg("bybit", std::nullopt, "10");
    panel->set_context(scaled);
    panel->set_polarity(QStringLiteral("a_short_b_long"));
    // Switches from the combined buttons to one per leg, which hides the combined Open and names
    // the exchange on the others.
    panel->per_leg_button()->click();
    EXPECT_TRUE(open_both()->isHidden());
    QPushButton* open_b = panel->button(ManualAction::open, ManualScope::b);
    EXPECT_EQ(open_b->text(), QStringLiteral("Open OKX"));
    panel->open_volume()->setEditText(QStringLiteral("2"));
    trade(open_b);
    EXPECT_EQ(body_json(server.last_request()),
              Json::parse(R"({"action":"open","scope":"b","size_base":"20","direction":"a_short_b_long"})"));
}

TEST_F(QuickTradePanelTest, QuotesFollowVolumeModeAndPrices)
{
    auto scaled = binding({dec("2")});
    scaled.leg_a = leg("bybit", std::nullopt, "10");  // A quotes per 10 units of the asset
    panel->set_context(scaled);
    // With 0.2 display units, A is worth 0.2 × 1000 = 200 and B 0.2 × 101 × 10 = 202. The combined
    // quote is their mean, 201; per-leg mode lists the two separately.
    panel->set_prices(dec("1000"), dec("101"));
    // The lot 2 is 0.2 display units; B quotes per unit of the asset, so its price × 10.
    EXPECT_EQ(panel->open_quote()->text(), QStringLiteral("≈ 201 USD"));
    panel->per_leg_button()->click();
    EXPECT_EQ(panel->open_quote()->text(), QStringLiteral("≈ 200 USD · BYBIT\n≈ 202 USD · OKX"));
}

// Sets one lock at a time and clears it before the next, so each tooltip can come from just one
// cause. Most locks stop opening but leave closing possible, because a position must still be
// reducible.
TEST_F(QuickTradePanelTest, LocksDisableTheButtonsWithTheirReason)
{
    using RO = contracts::ReadOnlyLegView;
    panel->set_context(binding());
    // Reads the enabled flag and the tooltip together; an enabled button is expected to have an
    // empty tooltip.
    const auto state = [&](ManualAction action, ManualScope scope) {
        QPushButton* b = panel->button(action, scope);
        return std::make_pair(b->isEnabled(), b->toolTip());
    };

    RO ro;
    ro.leg = contracts::LegKey::b;
    ro.exchange = QStringLiteral("okx");
    ro.reasons = {contracts::ReadOnlyReason::api_closed};
    // Only leg B is read-only, so A keeps trading alone, while the combined buttons lock as they
    // would need both legs.
    panel->set_read_only_legs({{contracts::LegKey::b, ro}});
    EXPECT_EQ(state(ManualAction::open, ManualScope::a), std::make_pair(true, QString()));
    EXPECT_EQ(state(ManualAction::close, ManualScope::a), std::make_pair(true, QString()));
    EXPECT_FALSE(state(ManualAction::open, ManualScope::b).first);
    EXPECT_TRUE(state(ManualAction::close, ManualScope::b).second.startsWith(u"Read-only: OKX"));
    EXPECT_TRUE(state(ManualAction::close, ManualScope::both).second.startsWith(u"“Combined” trades both legs"));
    panel->set_read_only_legs({});

    const QString taken = QStringLiteral("The leg is held by an open position of another pair (One, Two) — that "
                                         "position belongs to it, manage it there");
    // Without the second argument the lock covers closing as well as opening. Passing false, as
    // below, keeps opening blocked but lets the pair close.
    panel->set_leg_lock({QStringLiteral("One"), QStringLiteral("Two")});
    EXPECT_EQ(state(ManualAction::open, ManualScope::both), std::make_pair(false, taken));
    EXPECT_EQ(state(ManualAction::close, ManualScope::a), std::make_pair(false, taken));
    panel->set_leg_lock({QStringLiteral("One"), QStringLiteral("Two")}, false);
    EXPECT_EQ(state(ManualAction::open, ManualScope::a), std::make_pair(false, taken));
    EXPECT_EQ(state(ManualAction::close, ManualScope::both), std::make_pair(true, QString()));
    panel->set_leg_lock({});

    panel->set_polarity_lock(QStringLiteral("a_short_b_long"));  // the open direction is the other one
    EXPECT_FALSE(state(ManualAction::open, ManualScope::both).first);
    EXPECT_TRUE(state(ManualAction::open, ManualScope::both).second.startsWith(u"The pair is already filled"));
    EXPECT_TRUE(state(ManualAction::close, ManualScope::both).first);
    // Turning the open direction to match the filled one lifts the block, although the polarity
    // lock itself is still set.
    panel->set_polarity(QStringLiteral("a_short_b_long"));
    EXPECT_TRUE(state(ManualAction::open, ManualScope::both).first);
    panel->set_polarity_lock(std::nullopt);

    // Opening is refused with the top-up text, while closing, which reduces a position, stays
    // available.
    panel->set_commission_block(true);
    EXPECT_EQ(state(ManualAction::open, ManualScope::b),
              std::make_pair(false, QStringLiteral("Top up the commission balance\nThe Velthorn trading terminal is "
                                                   "limited. Only reducing open positions is available to you")));
    EXPECT_TRUE(state(ManualAction::close, ManualScope::b).first);
    panel->set_commission_block(false);

    // The freeze is shared state outside the panel, which follows it without a call of its own. It
    // has to be cleared at the end, or panels built later in the same process would start frozen.
    state::freeze_state().set_until(QDateTime::currentDateTimeUtc().addSecs(3600));
    EXPECT_FALSE(state(ManualAction::open, ManualScope::both).first);
    EXPECT_TRUE(
        state(ManualAction::open, ManualScope::both).second.startsWith(u"Unavailable: the account is frozen until"));
    EXPECT_TRUE(state(ManualAction::close, ManualScope::both).first);
    state::freeze_state().set_until(std::optional<QDateTime>());
    EXPECT_TRUE(state(ManualAction::open, ManualScope::both).first);
}

}  // namespace
}  // namespace qv::screens::quick_trade
