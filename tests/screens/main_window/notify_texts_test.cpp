/*
 * Checks the functions that decide which alerts become toasts and how those toasts are worded.
 * They are called with plain values and no window: a cursor picks the new alerts, the switches
 * filter them by kind, and the formatters build a title and a body. The caller keeps the cursor
 * and passes it back in with each frame. Tests that compare texts set the language to English
 * first, because the wording goes through the translations.
 */
#include "qv_term_desktop/screens/main_window/notify_texts.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace qv;
using namespace qv::screens::main_window;
using contracts::AlertEvent;
using contracts::AlertKind;

namespace {

// Gives each alert a fixed binding name, so the expected bodies below all begin with the same
// line.
AlertEvent alert(std::int64_t ts, AlertKind kind = AlertKind::level)
{
    AlertEvent a;
    a.ts_ms = ts;
    a.kind = kind;
    a.binding_name = QStringLiteral("BTC pair");
    return a;
}

// Reduces alerts to their stamps, which keeps the order visible when two lists are compared.
QList<std::int64_t> stamps(const QList<AlertEvent>& alerts)
{
    QList<std::int64_t> out;
    for (const auto& a : alerts) {
        out.append(a.ts_ms);
    }
    return out;
}

}  // namespace

TEST(AlertCursor, FirstFrameOnlyPrimesThenNewerAlertsComeInFrameOrder)
{
    const auto first = select_new_alerts({alert(100), alert(300), alert(200)}, 0, false);
    EXPECT_TRUE(first.alerts.isEmpty());
    // The cursor is the highest stamp and not the last one: 100, 300, 200 gives 300.
    EXPECT_EQ(first.cursor, 300);
    EXPECT_TRUE(first.primed);

    // Only stamps above 300 count as new, so 300 itself is not repeated. The rest keep the order
    // of the frame, 400 before 350, and the cursor moves to 400.
    const auto second = select_new_alerts({alert(200), alert(300), alert(400), alert(350)}, first.cursor, true);
    EXPECT_EQ(stamps(second.alerts), (QList<std::int64_t>{400, 350}));
    EXPECT_EQ(second.cursor, 400);

    // An empty first frame leaves the cursor at 0, so the next frame's alerts are all new.
    const auto empty = select_new_alerts({}, 0, false);
    EXPECT_EQ(empty.cursor, 0);
    EXPECT_EQ(select_new_alerts({alert(5), alert(1)}, empty.cursor, true).alerts.size(), 2);
}

TEST(AlertSwitches, EachKindFollowsItsSwitchAndDelistedIsAlwaysOn)
{
    // With each switch off, an alert that still passes does not depend on any of them, which is
    // how the delisted kind is checked.
    const AlertSwitches off{false, false, false, false};
    for (AlertKind kind : {AlertKind::level, AlertKind::liq_near, AlertKind::liq_done, AlertKind::commission_low}) {
        EXPECT_FALSE(alert_enabled(alert(1, kind), off)) << int(kind);
    }
    EXPECT_TRUE(alert_enabled(alert(1, AlertKind::delisted), off));
    EXPECT_TRUE(alert_enabled(alert(1, AlertKind::liq_near), AlertSwitches{false, true, false, false}));
    // Default switches leave the low commission alert off, so the user has to turn it on.
    EXPECT_FALSE(alert_enabled(alert(1, AlertKind::commission_low), AlertSwitches{}));
}

TEST(AlertToast, WordsEachKindWithDefaultsAndDashes)
{
    i18n::set_language(QStringLiteral("en"));
    AlertEvent level = alert(1);
    level.spread_pct = wire::Decimal::from_string("1.5");
    EXPECT_EQ(format_alert_toast(level),
              (Toast{QStringLiteral("Level reached"),
                     QStringLiteral("BTC pair\nConvergence · entry · crossing upward\nSpread 1.50%")}));

    AlertEvent liq = alert(1, AlertKind::liq_near);
    liq.exchange = QStringLiteral("bybit");
    // The body shows 2.34, while rounding halves up would give 2.35. Fields that were not set
    // appear as dashes.
    liq.distance_pct = wire::Decimal::from_string("2.345");
    EXPECT_EQ(format_alert_toast(liq).body, QStringLiteral("BTC pair\nBYBIT —\nLast — · liq. —\n2.34% to liquidation"));

    AlertEvent commission = alert(1, AlertKind::commission_low);
    EXPECT_EQ(format_alert_toast(commission).title, QStringLiteral("Commission balance below — USD"));
    // The threshold loses its trailing zeros, so 5.00 is shown as 5.
    commission.threshold_usd = wire::Decimal::from_string("5.00");
    EXPECT_EQ(format_alert_toast(commission).title, QStringLiteral("Commission balance below 5 USD"));

    // While the app is locked the body gives no pair, exchange or price. The commission title
    // below also drops its amount.
    EXPECT_EQ(locked_alert_toast(liq),
              (Toast{QStringLiteral("Liquidation approaching"),
                     QStringLiteral("The app is locked — details after you enter the passcode")}));
    EXPECT_EQ(locked_alert_toast(commission).title, QStringLiteral("Commission balance is running low"));
}

TEST(DelistedToast, NamesTheFirstDelistedLeg)
{
    i18n::set_language(QStringLiteral("en"));
    contracts::BindingListView binding;
    binding.name = QStringLiteral("Pair");
    contracts::BindingLeg a;
    a.exchange = QStringLiteral("okx");
    a.symbol = QStringLiteral("ETHUSDT");
    // Copied before any date is set, so only the second leg is delisted and the text has to skip
    // the first.
    contracts::BindingLeg b = a;
    b.exchange = QStringLiteral("gate");
    b.delisted_at = QDateTime::currentDateTimeUtc();
    binding.leg_a = a;
    binding.leg_b = b;
    EXPECT_EQ(format_delisted_toast(binding).body,
              QStringLiteral("Pair\nGATE ETHUSDT was delisted — close the position on the exchange"));
}

TEST(ScreenerToasts, LastThreeThenTheRestAndOneWhileLocked)
{
    i18n::set_language(QStringLiteral("en"));
    QList<ScreenerAlert> batch;
    for (int i = 0; i < 5; ++i) {
        ScreenerAlert a;
        // The second leg has no exchange, which leaves an empty part before the colon: ":X".
        a.legs = {{QStringLiteral("binance"), QStringLiteral("T%1").arg(i)}, {std::nullopt, QStringLiteral("X")}};
        a.metric.code = QStringLiteral("funding_rate_diff");
        a.type.code = QStringLiteral("greater_than");
        a.lower = wire::Decimal::from_string(std::string_view("0.5"));
        a.current_value = wire::Decimal::from_string(std::string_view("0.61234"));
        batch.append(a);
    }
    const auto toasts = screener_toasts(batch);
    // Five alerts give the last three, T2 to T4, and one line for the other 5 - 3 = 2.
    ASSERT_EQ(toasts.size(), 4);
    EXPECT_EQ(toasts[0].body, QStringLiteral("binance:T2 / :X\nFunding diff (8h) above 0.5 · now 0.6123"));
    EXPECT_EQ(toasts[3].body, QStringLiteral("…and 2 more alerts fired"));
    // Exactly three alerts fit, so no line about the rest is added.
    EXPECT_EQ(screener_toasts(batch.mid(0, 3)).size(), 3);
    // The lock folds the whole batch into one toast, but an empty batch still gives none.
    EXPECT_EQ(screener_toasts(batch, 3, true).size(), 1);
    EXPECT_TRUE(screener_toasts({}, 3, true).isEmpty());
    // A limit of 0 leaves a single toast for the five alerts.
    EXPECT_TRUE(screener_toasts(batch, 0).size() == 1);

    ScreenerAlert repeat = batch[0];
    repeat.is_repeat = true;
    repeat.repeat_count = 2;
    repeat.repeat_limit = 5;
    repeat.metric = {};
    repeat.current_value.reset();
    EXPECT_TRUE(format_screener_toast(repeat).body.endsWith(QStringLiteral("now —\nRepeat 2/5")));
}

TEST(ScreenerCondition, TheToastWordsTheBoundsTheAlertTypeUses)
{
    i18n::set_language(QStringLiteral("en"));
    const auto dec = [](const char* text) { return wire::Decimal::from_string(std::string_view(text)); };
    // Each row sets the bounds and the one line expected from them. Less than uses only the upper
    // bound, so the lower 1.0 does not appear; between uses both. Bounds drop trailing zeros, 2.50
    // to 2.5, while a spread value keeps two decimals, 1 to 1.00. With no alert type, the bound
    // stands alone.
    struct Case {
        ScreenerCode metric;
        ScreenerCode type;
        std::optional<wire::Decimal> lower, upper, value;
        QString line;  // the condition line under the pair
    } cases[] = {
        {{QStringLiteral("spread"), std::nullopt},
         {QStringLiteral("less_than"), std::nullopt},
         dec("1.0"),
         dec("2.0"),
         dec("1"),
         QStringLiteral("spread below 2 · now 1.00")},
        {{QStringLiteral("spread"), std::nullopt},
         {QStringLiteral("between"), std::nullopt},
         dec("1"),
         dec("2.50"),
         dec("1.005"),
         QStringLiteral("spread between 1–2.5 · now 1.00")},
        {{std::nullopt, QStringLiteral("screener.metric.basis")},
         {},
         std::nullopt,
         dec("3"),
         std::nullopt,
         QStringLiteral("basis 3 · now —")},
    };
    for (const Case& c : cases) {
        ScreenerAlert alert;
        alert.metric = c.metric;
        alert.type = c.type;
        alert.lower = c.lower;
        alert.upper = c.upper;
        alert.current_value = c.value;
        const QString body = format_screener_toast(alert).body;
        // Skips the first line, which holds the pair, and compares everything after it.
        EXPECT_EQ(body.section(QLatin1Char('\n'), 1), c.line) << body.toStdString();
    }
}
