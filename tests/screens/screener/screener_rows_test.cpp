/*
 * Checks the screener's row functions on small hand-built rows: search, sort, paging, the related
 * rows shown under a parent, plan switches and funding history. Rows and flat lines are reduced to
 * short strings, so one comparison covers both content and order. Most cases look at edges such as
 * missing values, unknown ids, equal keys and absent plan entries.
 */
#include "qv_term_desktop/screens/screener/screener_rows.h"

#include "screens/screener/screener_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::screener {
namespace {

using namespace test;

QStringList keys(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& r : rows) {
        out << r.key;
    }
    return out;
}

// Writes a flat line as an optional H: or S: mark, the row's key, and "<" with the parent key if
// there is one. "H:p<p" is thus the header of p's block, which reuses the parent's own key.
QStringList lines(const QList<FlatRow>& flat)
{
    QStringList out;
    for (const FlatRow& f : flat) {
        out << (f.header      ? QStringLiteral("H:")
                : f.separator ? QStringLiteral("S:")
                              : QString()) +
                   f.row.key + (f.parent_key ? QLatin1Char('<') + *f.parent_key : QString());
    }
    return out;
}

TEST(ScreenerSearch, EveryTokenMustBeginOneOfTheRowsWords)
{
    auto a = row("a", {leg("Bybit", "BTCUSDT"), leg("OKX", "BTC-USDT")});
    auto b = row("b", {leg("Gate", "ETHUSDT"), leg("MEXC", "ETH_USDT"), leg("Kraken", "XETHZ")});
    b.base_asset = QStringLiteral("ETH");
    const QList<Row> rows = {a, b};
    // Every token must match, in any case and order: "eth bybit" fails because b has no Bybit leg
    // and a has no ETH. "BTC-USDT" and "ETH_USDT" each count as one word, so "usdt" finds neither.
    // Blank queries keep all rows.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"", {"a", "b"}},     {"   ", {"a", "b"}}, {"btc", {"a"}},
        {"usdt", {}},                                               // a token matches the start of a word only
        {"ETH  gate", {"b"}}, {"eth bybit", {}},   {"kra", {"b"}},  // a third leg is searched too
        {"cex", {"a", "b"}},
    };
    for (const auto& [query, expected] : cases) {
        EXPECT_EQ(keys(filter_rows(rows, query)), expected) << query.toStdString();
    }
}

TEST(ScreenerSort, StableWithMissingValuesLastInBothDirections)
{
    QList<Row> rows;
    // "1.5" and "1.50" are equal as numbers, so a and d form a tie. b and e have no value.
    for (const auto& [key, spread] : std::vector<std::pair<const char*, const char*>>{
             {"a", "1.5"}, {"b", nullptr}, {"c", "-2"}, {"d", "1.50"}, {"e", nullptr}, {"f", "3"}}) {
        auto r = row(key, {leg("Bybit", "BTCUSDT")});
        r.metrics.spread_last_pct = opt(spread);
        rows << r;
    }
    // Descending is not the ascending list reversed: the tie stays a, d and the missing values
    // stay b, e at the end in both directions.
    EXPECT_EQ(keys(sort_rows(rows, SPREAD_COL, true)), QStringList({"f", "a", "d", "c", "b", "e"}));
    EXPECT_EQ(keys(sort_rows(rows, SPREAD_COL, false)), QStringList({"c", "a", "d", "f", "b", "e"}));
    EXPECT_EQ(keys(sort_rows(rows, TV_COL, true)), keys(rows)) << "a column without values keeps the order";
    EXPECT_EQ(signed_value(rows[0], SPREAD_COL), dec("1.5"));
    EXPECT_EQ(signed_value(rows[0], PRICE_COL), std::nullopt);

    rows[0].processor.name = QStringLiteral("b market");
    rows[1].processor.name = QStringLiteral("A market");
    const QList<Row> by_name = sort_rows(rows.mid(0, 2), PROCESSOR_COL, false);
    EXPECT_EQ(keys(by_name), QStringList({"b", "a"})) << "names compare lower-cased";
    // Six rows at four per page make two pages, so page 9 falls back to the last one with the
    // remaining two rows.
    EXPECT_EQ(keys(page_rows(rows, 9, 4)), QStringList({"e", "f"})) << "the page is clamped";
}

TEST(ScreenerRelated, ExpandReplacesCollapseRemovesAndAMissingParentAddsNothing)
{
    const QList<FlatRow> flat = flatten({row("p"), row("q")});
    // The block goes right after its parent: a header, the children, then a separator, each
    // carrying the parent's key. Collapsing relies on that key to find what to remove.
    const QList<FlatRow> once = expand_related(flat, QStringLiteral("p"), {row("c1"), row("c2")});
    EXPECT_EQ(lines(once), QStringList({"p", "H:p<p", "c1<p", "c2<p", "S:p<p", "q"}));
    EXPECT_TRUE(once[1].synthetic());
    // Expanding an open parent first drops the old block, so c1 and c2 disappear and there is
    // still one header and one separator.
    const QList<FlatRow> again = expand_related(once, QStringLiteral("p"), {row("c3")});
    EXPECT_EQ(lines(again), QStringList({"p", "H:p<p", "c3<p", "S:p<p", "q"}));
    EXPECT_EQ(lines(collapse_related(again, QStringLiteral("p"))), QStringList({"p", "q"}));
    EXPECT_EQ(lines(expand_related(again, QStringLiteral("x"), {row("c4")})), lines(again));
    // c3 is in the list but sits inside p's block, so blocks never nest.
    EXPECT_EQ(lines(expand_related(again, QStringLiteral("c3"), {row("c4")})), lines(again))
        << "only a top-level line can be a parent";
}

TEST(ScreenerRelated, OptionChoicePrefersTheWantedThenTheRowsOwnThenTheFirst)
{
    auto with_options = [](std::initializer_list<std::int64_t> ids) {
        auto l = leg("Bybit", "BTCUSDT");
        for (std::int64_t id : ids) {
            qv::screener::RelatedOption o;
            o.processor_id = id;
            l.related_options << o;
        }
        return l;
    };
    auto r = row("r", {leg("OKX", "BTCUSDT"), with_options({5, 1, 9})});
    // Only leg 1 has options, so it is the only index returned.
    EXPECT_EQ(related_legs(r), QList<qsizetype>({1}));
    EXPECT_EQ(related_option_id(r, 1, 9), 9);
    EXPECT_EQ(related_option_id(r, 1, 42), 1) << "the row's own processor";
    // Leg 0 exists without options and leg 2 does not exist; both give no value, so callers need
    // no range check of their own.
    EXPECT_EQ(related_option_id(r, 0), std::nullopt);
    EXPECT_EQ(related_option_id(r, 2), std::nullopt);
    // 77 is not among 5, 1 and 9, so the row's own processor no longer helps and the first option,
    // 5, is used.
    r.processor.id = 77;
    EXPECT_EQ(related_option_id(r, 1), 5);
    EXPECT_EQ(default_related_choice(r), std::make_pair(qsizetype(1), std::int64_t(5)));
    EXPECT_EQ(default_related_choice(row("none", {leg("OKX", "BTCUSDT")})), std::nullopt);

    EXPECT_EQ(related_option_ids(r, 1, {9, 5, 9}), QList<std::int64_t>({5, 9})) << "in the options' order";
    // Ids that are all unknown fall back to the default, but an empty request stays empty:
    // choosing nothing is a valid choice and must not be turned into a default.
    EXPECT_EQ(related_option_ids(r, 1, {42}), QList<std::int64_t>({5})) << "not offered: the default";
    EXPECT_EQ(related_option_ids(r, 1, {}), QList<std::int64_t>());
    EXPECT_EQ(related_option_ids(r, 0, {42}), QList<std::int64_t>());

    // The order comes from the id list, not from the map: 9 gives y and z, then 5 adds x, and its
    // y is skipped as already present.
    const auto merged = merge_related({9, 5}, {{5, {row("x"), row("y")}}, {9, {row("y"), row("z")}}});
    EXPECT_EQ(keys(merged), QStringList({"y", "z", "x"}));
    EXPECT_EQ(related_markets_text({}), QStringLiteral("None selected"));
    EXPECT_EQ(related_markets_text({"CEX Perp", "DEX Spot"}), QStringLiteral("CEX Perp, DEX Spot"));
}

TEST(ScreenerPlan, FeatureSwitchesAndTheirTexts)
{
    qv::screener::PlanLimit off;
    off.allowed = false;
    // Favorites has no entry here and is allowed: a feature is off only when a limit says so, and
    // empty limits allow everything.
    const Limits limits = {{QStringLiteral("max_alerts"), off}, {QStringLiteral("related_bundles"), off}};
    EXPECT_TRUE(feature_allowed(limits, QLatin1String(FEATURE_FAVORITES)));
    EXPECT_FALSE(feature_allowed(limits, QLatin1String(FEATURE_ALERTS)));
    EXPECT_FALSE(related_allowed(limits));
    EXPECT_TRUE(related_allowed({}));

    // Only {plan_name} is replaced. The plan name itself contains braces and is not expanded
    // again, and other placeholders or a lone brace pass through unchanged.
    const Texts texts = {{QStringLiteral("plan_unavailable"), QStringLiteral("Not on {plan_name} {other} {0} {")}};
    EXPECT_EQ(plan_unavailable_text(texts, QStringLiteral("{Basic}")), QStringLiteral("Not on {Basic} {other} {0} {"));
    EXPECT_EQ(plan_unavailable_text({}, QStringLiteral("Basic")), QStringLiteral("Unavailable on Basic"));
    // An empty text counts as a missing one, so the built-in wording is used.
    EXPECT_EQ(plan_unavailable_text({{QStringLiteral("plan_unavailable"), QString()}}, QStringLiteral("Basic")),
              QStringLiteral("Unavailable on Basic"));
    EXPECT_EQ(related_locked_text({{QStringLiteral("related_not_allowed"), QStringLiteral("Upgrade")}}),
              QStringLiteral("Upgrade"));
    EXPECT_EQ(related_locked_text({}), QStringLiteral("Related bindings are not available on your plan"));
}

TEST(ScreenerHistory, RowsMarkTheFirstEpisodeCurrent)
{
    qv::screener::HistoryResult result;
    qv::screener::HistoryEpisode first;
    first.funding_next = at("2026-03-05T16:00:00Z");
    first.funding_rate = dec("0.01");
    first.period_hours = dec("8.0");
    // The second episode has no values at all, so each of its cells is a dash and it gets no
    // "current" mark.
    result.episodes << first << qv::screener::HistoryEpisode{};
    const auto rows = history_rows(result);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].endsWith(QStringLiteral(" · current")), true);
    EXPECT_EQ(rows[0][1], QStringLiteral("+0.0100"));
    EXPECT_EQ(rows[0][2], QStringLiteral("8"));
    EXPECT_EQ(rows[1], (std::array<QString, 3>{DASH, DASH, DASH}));

    auto funded = leg("OKX", "BTCUSDT");
    funded.funding = qv::screener::LegFunding{};
    funded.link_tool = QStringLiteral("https://example.test/okx");
    // Only the OKX leg has funding, so it alone has history. Links are looked up by leg index; a
    // leg without a link and an index past the end both give no value.
    const auto r = row("r", {leg("Gate", "BTCUSDT"), funded});
    ASSERT_EQ(history_legs(r).size(), 1);
    EXPECT_EQ(history_legs(r)[0].exchange, QStringLiteral("OKX"));
    EXPECT_EQ(link_for(r, 1), QStringLiteral("https://example.test/okx"));
    EXPECT_EQ(link_for(r, 0), std::nullopt);
    EXPECT_EQ(link_for(r, 5), std::nullopt);
}

}  // namespace
}  // namespace qv::screens::screener
