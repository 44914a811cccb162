/*
 * Pins the exact text the screener table shows, from single number formats up to a whole row of
 * cells. The tests build legs and rows with the fixture helpers, set the fields under test and
 * compare the formatter's result with a literal string. Time-dependent cells get a fixed `now` as
 * an argument, so results do not depend on the clock. The expected words are mostly English, which
 * makes the current language shared state: the test that switches it must switch it back.
 */
#include "qv_term_desktop/screens/screener/screener_cells.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "screens/screener/screener_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::screener {
namespace {

using namespace test;

TEST(ScreenerNumbers, RoundAsTheCellsAsk)
{
    struct Case {
        const char* value;
        QString fixed2;
        QString signed4;
        QString usd;
        QString volume;
    };
    // -0.001 rounds to zero at two places and must lose its minus there, while at four places it
    // is still -0.0010 and keeps it.
    const std::vector<Case> cases = {
        {"0.125", "0.12", "+0.1250", "0.125", "0"},
        {"0.135", "0.14", "+0.1350", "0.135", "0"},
        {"321.45", "321.45", "+321.4500", "321.5", "321"},
        {"0.0012345", "0.00", "+0.0012", "0.001235", "0"},
        {"99.995", "100.00", "+99.9950", "100", "100"},
        {"0", "0.00", "+0.0000", "0", "0"},
        {"-0.001", "0.00", "-0.0010", "-0.001", "0"},
        {"-1.5", "-1.50", "-1.5000", "-1.5", "-2"},
        {"1234567.5", "1234567.50", "+1234567.5000", "1235000", "1 234 568"},
        // A float's shortest text may carry more digits than a rounded place can hold.
        {"1E+300", text::num(dec("1E+300")), QLatin1Char('+') + text::num(dec("1E+300")), text::num(dec("1E+300")),
         QString()},
    };
    for (const Case& c : cases) {
        const Decimal v = dec(c.value);
        EXPECT_EQ(fixed(v, 2), c.fixed2) << c.value;
        EXPECT_EQ(signed_fixed(v, 4), c.signed4) << c.value;
        EXPECT_EQ(usd_short(v), c.usd) << c.value;
        // An empty volume text means that the case sets no expectation for whole_grouped.
        if (!c.volume.isEmpty()) {
            EXPECT_EQ(whole_grouped(v), c.volume) << c.value;
        }
    }
}

// A code without a translation comes back unchanged, so the label is not blank. main_col has to
// name a real column, so an unknown mode falls back to the spread column.
TEST(ScreenerLabels, KnownCodesAreTranslatedAndOthersShownAsThemselves)
{
    EXPECT_EQ(mode_label(QStringLiteral("funding_rate")), QStringLiteral("Funding · Rate"));
    EXPECT_EQ(mode_label(QStringLiteral("arb")), QStringLiteral("arb"));
    EXPECT_EQ(market_label(QStringLiteral("dex_spot")), QStringLiteral("DEX Spot"));
    EXPECT_EQ(market_label(QStringLiteral("otc")), QStringLiteral("otc"));
    EXPECT_EQ(main_col(QStringLiteral("price_spread")), SPREAD_COL);
    EXPECT_EQ(main_col(QStringLiteral("funding_rate")), FUNDING_DIFF_COL);
    EXPECT_EQ(main_col(QStringLiteral("funding_expiry")), FUNDING_COL);
    EXPECT_EQ(main_col(QStringLiteral("other")), SPREAD_COL);
    const QStringList cols = list_cols();
    // Stops the test before the indexed reads below, which would run past the end of a shorter
    // list.
    ASSERT_EQ(cols.size(), COL_COUNT);
    EXPECT_EQ(cols[BINDING_COL], QStringLiteral("Binding"));
    EXPECT_EQ(cols[TV_FORMULA_COL], QStringLiteral("TradingView spread chart"));
}

TEST(ScreenerCells, PriceShowsTheUsdShortFormOnlyBesideANonStablecoinQuote)
{
    auto l = leg("Bybit", "BTCETH");
    EXPECT_EQ(price_cell(l), DASH);
    l.last_price_raw = dec("0.05120");
    EXPECT_EQ(price_cell(l), QStringLiteral("0.0512"));
    l.last_price = dec("3210.45");
    EXPECT_EQ(price_cell(l), QStringLiteral("0.0512")) << "a stablecoin quote";
    l.stablecoin = false;
    EXPECT_EQ(price_cell(l), QStringLiteral("0.0512 (≈ $3210)"));
}

// The cell is put together from parts that drop out separately: signed rate, countdown to next_at,
// period in brackets and rank mark. Without a rate, or on a spot leg, the whole cell is a dash
// whatever the other parts hold.
TEST(ScreenerCells, FundingShowsRateCountdownPeriodAndMark)
{
    const QDateTime now = at("2026-03-05T12:00:00Z");
    struct Case {
        const char* kind;
        const char* rate;
        std::optional<QDateTime> next_at;
        std::optional<std::int64_t> period;
        const char* role;
        QString text;
    };
    // The first case lies 3 * 3600 + 5 * 60 + 9 = 11109 seconds ahead, hence 3:05:09. Hours do not
    // wrap into days, a time already past stops at 0:00:00, and a period of 0 is left out like a
    // missing one. The rate -0.00005 is a tie at four places, goes to zero and so takes a plus.
    const std::vector<Case> cases = {
        {"perp", "0.01", now.addSecs(3 * 3600 + 5 * 60 + 9), 8, "max_rate", "+0.0100% · 3:05:09 (8 h) ↑"},
        {"perp", "-0.00005", now.addSecs(-10), 0, "", "+0.0000% · 0:00:00"},
        {"perp", "0.5", now.addSecs(27 * 3600), std::nullopt, "late", "+0.5000% · 27:00:00 ▸"},
        {"perp", "0.5", std::nullopt, 4, "min_rate", "+0.5000% (4 h) ↓"},
        {"perp", nullptr, now, 8, "", "—"},
        {"spot", "0.5", now, 8, "", "—"},
    };
    for (const Case& c : cases) {
        auto l = leg("OKX", "BTCUSDT", c.kind);
        l.rank_role = QString::fromLatin1(c.role);
        qv::screener::LegFunding f;
        f.rate = opt(c.rate);
        f.rate_8h = dec("0.02");
        f.next_at = c.next_at;
        f.period_hours = c.period;
        l.funding = f;
        EXPECT_EQ(funding_cell(l, now), c.text) << c.text.toStdString();
        // The 8-hour rate is a field of its own, so it still shows in the perp case whose rate is
        // missing.
        EXPECT_EQ(funding_8h_cell(l),
                  QLatin1String(c.kind) == QLatin1String("spot") ? DASH : QStringLiteral("+0.0200"));
    }
    EXPECT_EQ(funding_cell(leg("OKX", "BTCUSDT"), now), DASH) << "no funding";
    EXPECT_EQ(funding_8h_cell(leg("OKX", "BTCUSDT")), DASH);
}

TEST(ScreenerCells, LifetimeGapAndAgo)
{
    struct Life {
        const char* minutes;
        bool open_ended;
        QString text;
    };
    // Minutes are cut, not rounded (59.9 gives 59), and negative ones count as 0. An open-ended
    // life of an hour or more loses its minutes: 125 gives 2h+.
    const std::vector<Life> lives = {
        {"59.9", false, "59 min"}, {"60", false, "1h"},    {"61", false, "1h 1 min"}, {"30", true, "30 min+"},
        {"125", true, "2h+"},      {"-3", false, "0 min"}, {nullptr, false, "—"},
    };
    for (const Life& c : lives) {
        auto r = row("k");
        r.metrics.lifetime_minutes = opt(c.minutes);
        r.metrics.lifetime_open_ended = c.open_ended;
        EXPECT_EQ(lifetime_cell(r), c.text) << c.text.toStdString();
        r.mode = QStringLiteral("funding_rate");
        EXPECT_EQ(lifetime_cell(r), DASH);
    }

    // Unlike a lifetime, a gap is rounded before it is split: 479.5 becomes 480 and shows as 8:00.
    const std::vector<std::pair<const char*, QString>> gaps = {
        {"-5", "0:00"}, {"479.5", "8:00"}, {"5", "0:05"}, {"750", "12:30"}, {"0.4", "0:00"}};
    for (const auto& [minutes, text] : gaps) {
        EXPECT_EQ(time_diff_cell(dec(minutes)), text) << minutes;
    }
    EXPECT_EQ(time_diff_cell(std::nullopt), DASH);

    const QDateTime now = at("2026-03-05T12:00:00Z");
    const std::vector<std::pair<qint64, QString>> agos = {
        {59, "59s ago"}, {3599, "59 min ago"}, {7200, "2 h ago"}, {-30, "0s ago"}};
    for (const auto& [seconds, text] : agos) {
        EXPECT_EQ(fmt_ago(now.addSecs(-seconds), now), text) << seconds;
    }
    EXPECT_EQ(fmt_ago(std::nullopt, now), DASH);
}

TEST(ScreenerCells, CellTextsFollowALanguageChange)
{
    auto r = row("k");
    r.metrics.lifetime_minutes = dec("61");
    EXPECT_EQ(lifetime_cell(r), QStringLiteral("1h 1 min"));
    i18n::set_language(QStringLiteral("ru"));
    // Both texts are taken while Russian is set and compared once English is back. The row itself
    // does not change, so the words must be looked up at the time of the call.
    const QString russian = lifetime_cell(r);
    const QString ago = fmt_ago(at("2026-03-05T11:59:00Z"), at("2026-03-05T12:00:00Z"));
    i18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(russian, QStringLiteral("1ч 1 мин"));
    EXPECT_EQ(ago, QStringLiteral("1 мин назад"));
    EXPECT_EQ(lifetime_cell(r), QStringLiteral("1h 1 min"));
}

TEST(ScreenerCells, RowCellsOfTwoOneAndNoLegs)
{
    const design::Palette& p = design::colors();
    const QDateTime now = at("2026-03-05T12:00:00Z");
    auto max = leg("Bybit", "BTCUSDT");
    max.rank_role = QStringLiteral("max_rate");
    max.tv_ticker = QStringLiteral("BYBIT:BTCUSDT.P");
    max.last_price_raw = dec("65000.5");
    max.volume_24h_usd = dec("1234567.5");
    max.updated_at = now.addSecs(-5);
    auto min = leg("Gate", "BTC_USDT", "spot");
    min.last_price_raw = dec("64990");
    min.updated_at = now.addSecs(-120);

    // The position in the list decides between MAX and MIN: the second leg has no rank role and is
    // still the MIN line.
    auto two = row("two", {max, min});
    two.metrics.spread_last_pct = dec("-0.155");
    two.metrics.funding_diff_8h = dec("0.01");
    two.tv_formula = QStringLiteral("BYBIT:BTCUSDT.P/GATEIO:BTCUSDT");
    const QStringList cells = row_cells(two, now);
    ASSERT_EQ(cells.size(), COL_COUNT);
    EXPECT_EQ(cells[ACTION_COL], QString());
    // The name comes from the row's processor, not from its legs, the second of which is spot.
    EXPECT_EQ(cells[PROCESSOR_COL], QStringLiteral("CEX Perp / CEX Perp"));
    EXPECT_EQ(cells[BINDING_COL], QStringLiteral("MAX Perp ↑ Bybit:BTCUSDT\nMIN Spot Gate:BTC_USDT"));
    EXPECT_EQ(cells[PRICE_COL], QStringLiteral("65000.5\n64990"));
    EXPECT_EQ(cells[FUNDING_COL], QStringLiteral("—\n—"));
    EXPECT_EQ(cells[VOLUME_COL], QStringLiteral("1 234 568\n—"));
    EXPECT_EQ(cells[SPREAD_COL], QStringLiteral("-0.16"));
    EXPECT_EQ(cells[SPREAD_BA_COL], DASH);
    EXPECT_EQ(cells[FUNDING_DIFF_COL], QStringLiteral("+0.0100"));
    EXPECT_EQ(cells[UPDATED_COL], QStringLiteral("5s ago\n2 min ago"));
    EXPECT_EQ(cells[TV_COL], QStringLiteral("BYBIT:BTCUSDT.P\n—"));
    EXPECT_EQ(cells[TV_FORMULA_COL], QStringLiteral("BYBIT:BTCUSDT.P/GATEIO:BTCUSDT"));
    const QList<LegLine> lines = leg_lines(two);
    EXPECT_EQ(lines[0], (LegLine{QStringLiteral("MAX Perp ↑"), p.loss, QStringLiteral("bybit"),
                                 QStringLiteral("Bybit:BTCUSDT")}));
    EXPECT_EQ(lines[1],
              (LegLine{QStringLiteral("MIN Spot"), p.profit, QStringLiteral("gate"), QStringLiteral("Gate:BTC_USDT")}));

    const QStringList single = row_cells(row("one", {max}), now);
    EXPECT_EQ(single[PRICE_COL], QStringLiteral("65000.5"));
    // The binding cell keeps a MIN line for the missing leg, while the price cell shrinks to one
    // line.
    EXPECT_EQ(single[BINDING_COL], QStringLiteral("MAX Perp ↑ Bybit:BTCUSDT\nMIN —"));
    EXPECT_EQ(leg_lines(row("one", {max}))[1], (LegLine{QStringLiteral("MIN"), p.profit, QString(), DASH}));

    auto none = row("none");
    none.processor.name.reset();
    const QStringList empty = row_cells(none, now);
    for (int col : {PRICE_COL, FUNDING_COL, FUNDING_8H_COL, VOLUME_COL, UPDATED_COL, TV_COL, TV_FORMULA_COL}) {
        EXPECT_EQ(empty[col], DASH) << col;
    }
    EXPECT_EQ(empty[PROCESSOR_COL], DASH);
    EXPECT_EQ(header_cells(), QStringList(COL_COUNT, QString()));
}

}  // namespace
}  // namespace qv::screens::screener
