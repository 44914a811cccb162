/*
 * Checks the texts the screener shows for alerts and blacklist entries, and the small values built
 * next to them: identity pairs, trigger bodies and the refresh interval. Builders make one full
 * alert, and the tests change or strip single fields to see which part of the text follows. Times
 * depend on a process-wide time zone setting, which one test changes and the fixture resets after
 * each test.
 */
#include "qv_term_desktop/screens/screener/screener_texts.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "screens/screener/screener_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::screener {
namespace {

using namespace test;
using text::LegLine;

// A null exchange leaves that field unset, which is how a leg without an exchange name is made.
qv::screener::AlertLeg alert_leg(std::int64_t exchange_id, const char* exchange, const char* ticker,
                                 const char* kind = "perp")
{
    qv::screener::AlertLeg l;
    l.exchange_id = exchange_id;
    if (exchange) {
        l.exchange = QString::fromLatin1(exchange);
    }
    l.ticker = QString::fromLatin1(ticker);
    l.market_kind = QString::fromLatin1(kind);
    return l;
}

// A complete alert whose values show formatting: the upper bound 3.00 has zeros to trim, 1.005 is
// a rounding tie, and 21:30 UTC moves to the next day at an offset of three hours.
Alert alert()
{
    Alert a;
    a.id = 5;
    a.mode = QStringLiteral("price_spread");
    a.processor.id = 3;
    a.processor.code = QStringLiteral("cex_perp__cex_perp");
    a.legs = {alert_leg(1, "Bybit", "BTCUSDT"), alert_leg(2, "Gate", "BTC_USDT", "spot")};
    a.metric.code = QStringLiteral("spread_last_price");
    a.type.code = QStringLiteral("in_range");
    a.trigger.lower = dec("1.5");
    a.trigger.upper = dec("3.00");
    a.created_at = at("2026-03-05T21:30:00Z");
    a.current_value = dec("1.005");
    return a;
}

class ScreenerAlertTexts : public ::testing::Test {
protected:
    // Without this, the three-hour offset set by the status test would leak into later tests, and
    // the blacklist time of 09:05 would come out as 12:05.
    void TearDown() override { text::reset(); }
};

TEST_F(ScreenerAlertTexts, LabelsTriggersAndValues)
{
    EXPECT_EQ(common::metric_label(QStringLiteral("spread_bid_ask")), QStringLiteral("Bid1/ask1 spread"));
    // A code without a label of its own is shown by its last dotted part, so "a.b.c" gives "c".
    // For a known code, as in the type label below, the key passed along is ignored.
    EXPECT_EQ(common::metric_label(QStringLiteral("volume_gap"), QStringLiteral("screener.metric.volume_gap")),
              QStringLiteral("volume_gap"));
    EXPECT_EQ(common::metric_label(QStringLiteral("a.b.c")), QStringLiteral("c"));
    EXPECT_EQ(common::metric_label(QString()), QString());
    EXPECT_EQ(common::alert_type_label(QStringLiteral("out_of_range"), QStringLiteral("x.y")),
              QStringLiteral("outside"));

    struct Case {
        const char* condition;
        const char* lower;
        const char* upper;
        QString text;
    };
    // A range uses both bounds, or the one that is present. "greater_than" reads only the lower
    // bound and "less_than" only the upper, so the 9 on the other side never shows, not even when
    // the needed bound is missing.
    const std::vector<Case> cases = {
        {"in_range", "1.5", "3", "1.5–3"},   {"out_of_range", "1.50", nullptr, "1.5"}, {"in_range", nullptr, "2", "2"},
        {"in_range", nullptr, nullptr, "—"}, {"greater_than", "0.30", "9", "0.3"},     {"less_than", "9", "2.5", "2.5"},
        {"greater_than", nullptr, "9", "—"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::trigger_text(QLatin1String(c.condition), opt(c.lower), opt(c.upper)), c.text) << c.condition;
    }
    EXPECT_EQ(common::alert_condition_text(QStringLiteral("funding_rate_diff"), std::nullopt,
                                           QStringLiteral("greater_than"), std::nullopt, dec("0.01"), std::nullopt),
              QStringLiteral("Funding diff (8h) above 0.01"));
    EXPECT_EQ(common::alert_condition_text(QString(), std::nullopt, QString(), std::nullopt, dec("2"), std::nullopt),
              QStringLiteral("2"))
        << "empty parts are left out";

    // Funding differences show four decimals and spreads two. Both values are exact ties that end
    // on the even digit; rounding half up would print 0.0013 and 1.01.
    EXPECT_EQ(common::metric_value_text(QStringLiteral("funding_rate_diff"), dec("0.00125")), QStringLiteral("0.0012"));
    EXPECT_EQ(common::metric_value_text(QStringLiteral("spread_last_price"), dec("1.005")), QStringLiteral("1.00"));
    EXPECT_EQ(common::metric_value_text(QStringLiteral("spread_bid_ask"), std::nullopt), QStringLiteral("—"));
}

TEST_F(ScreenerAlertTexts, StatusPartsAndTableCells)
{
    // The offset is in minutes, so this is three hours. An expiry at 22:00 UTC on 30 April then
    // falls on 1 May, which gives "01.05".
    text::set_user_timezone(180);
    Alert a = alert();
    a.expires_at = at("2026-04-30T22:00:00Z");
    a.is_repeat = true;
    a.repeat_period_minutes = 5;
    a.repeat_count = 3;
    a.keep_after_done = true;
    EXPECT_EQ(alert_status_parts(a), QStringList({"Active until 01.05", "repeat 5 min 3/0", "keep after it fires"}));
    a.expires_at.reset();
    // A repeating alert without a period still prints its repeat part, with 0 minutes.
    a.repeat_period_minutes.reset();
    EXPECT_EQ(alert_status_parts(a)[0], QStringLiteral("Active"));
    EXPECT_EQ(alert_status_parts(a)[1], QStringLiteral("repeat 0 min 3/0"));
    a.is_active = false;
    a.is_repeat = false;
    a.keep_after_done = false;
    // The expiry is set again to show that an inactive alert does not mention it.
    a.expires_at = at("2026-04-30T22:00:00Z");
    EXPECT_EQ(alert_status_parts(a), QStringList({"Inactive", "once"}));

    // Only exchange 1 has a code. The second leg therefore has an empty code in its line below but
    // keeps its name in the text.
    const ExchangeCodes codes = {{1, QStringLiteral("bybit")}};
    const QStringList cells = alert_table_cells(a, codes);
    ASSERT_EQ(cells.size(), alert_cols().size());
    EXPECT_EQ(cells[0], QString());
    EXPECT_EQ(cells[1], QStringLiteral("Last price spread within 1.5–3\nInactive · once"));
    EXPECT_EQ(cells[2], QStringLiteral("1.00"));
    // The alert has a processor code and no label set, so the code itself is shown.
    EXPECT_EQ(cells[3], QStringLiteral("cex_perp__cex_perp"));
    EXPECT_EQ(cells[4], QStringLiteral("A Perp Bybit:BTCUSDT\nB Spot Gate:BTC_USDT"));
    EXPECT_EQ(cells[5], QStringLiteral("Price spread"));
    EXPECT_EQ(cells[6], QStringLiteral("06.03 00:30")) << "in the account's offset";

    const design::Palette& p = design::colors();
    const auto lines = alert_leg_lines(a, codes);
    // The side letter and colour follow the leg's position, A with the loss colour and B with the
    // profit colour, whatever the market kind.
    EXPECT_EQ(lines[0],
              (LegLine{QStringLiteral("A Perp"), p.loss, QStringLiteral("bybit"), QStringLiteral("Bybit:BTCUSDT")}));
    EXPECT_EQ(lines[1], (LegLine{QStringLiteral("B Spot"), p.profit, QString(), QStringLiteral("Gate:BTC_USDT")}));

    Alert bare;
    // One leg without an exchange name: the colon stays in front of the ticker, and side B is
    // still listed with a dash, so the cell has two lines either way.
    bare.legs = {alert_leg(9, nullptr, "ETHUSDT")};
    const QStringList empty = alert_table_cells(bare, {});
    EXPECT_EQ(empty[3], QStringLiteral("—"));
    EXPECT_EQ(empty[4], QStringLiteral("A Perp :ETHUSDT\nB —"));
    EXPECT_EQ(empty[6], QStringLiteral("—"));
    EXPECT_EQ(alert_leg_lines(bare, {})[1], (LegLine{QStringLiteral("B"), p.profit, QString(), QStringLiteral("—")}));
    EXPECT_EQ(alert_legs_label(a), QStringLiteral("Bybit:BTCUSDT / Gate:BTC_USDT"));
    EXPECT_EQ(alert_legs_label(Alert{}), QStringLiteral("—"));
}

TEST_F(ScreenerAlertTexts, IdentityTriggerBodyBlacklistAndRefresh)
{
    const auto full = alert_identity(alert());
    EXPECT_EQ(identity_pair(full),
              std::make_tuple(std::int64_t(1), QStringLiteral("BTCUSDT"), std::int64_t(2), QStringLiteral("BTC_USDT")));
    EXPECT_EQ(full.processor_id, 3);
    Alert one = alert();
    // A missing second leg gives exchange 0 and an empty ticker, so the pair has the same shape
    // for one leg as for two.
    one.legs.removeLast();
    EXPECT_EQ(identity_pair(alert_identity(one)),
              std::make_tuple(std::int64_t(1), QStringLiteral("BTCUSDT"), std::int64_t(0), QString()));

    using qv::screener::TriggerMap;
    // For a range, the bounds passed as 3 and 1.50 come out with 1.50 as "lower" and 3 as "upper".
    // If one bound is missing there is no body at all, even when a single value is given. Outside
    // a range only that value counts and the bounds are ignored.
    EXPECT_EQ(trigger_body(true, std::nullopt, dec("3"), dec("1.50")),
              (TriggerMap{{QStringLiteral("lower"), dec("1.50")}, {QStringLiteral("upper"), dec("3")}}));
    EXPECT_EQ(trigger_body(true, dec("1"), dec("3"), std::nullopt), std::nullopt);
    EXPECT_EQ(trigger_body(false, dec("0.5"), dec("3"), dec("4")), (TriggerMap{{QStringLiteral("value"), dec("0.5")}}));
    EXPECT_EQ(trigger_body(false, std::nullopt, dec("3"), dec("4")), std::nullopt);

    qv::screener::BlacklistItem item;
    item.market_kind = QStringLiteral("perp");
    // The item has no display text and no time yet, and each shows as a dash.
    EXPECT_EQ(blacklist_cells(item), QStringList({"Perp", "—", "—"}));
    item.display = QStringLiteral("Bybit:BTCUSDT");
    item.created_at = at("2026-03-05T09:05:00Z");
    EXPECT_EQ(blacklist_cells(item), QStringList({"Perp", "Bybit:BTCUSDT", "05.03 09:05"}));
    EXPECT_EQ(blacklist_leg_label(leg("OKX", "ETH-USDT", "spot")), QStringLiteral("OKX:ETH-USDT (Spot)"));

    // The larger of the two numbers wins, and the result is never below one second: 0 and -3 give
    // 1.
    EXPECT_EQ(effective_refresh_seconds(5, 10), 10);
    EXPECT_EQ(effective_refresh_seconds(30, 10), 30);
    EXPECT_EQ(effective_refresh_seconds(0, -3), 1);
}

}  // namespace
}  // namespace qv::screens::screener
