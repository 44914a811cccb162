/*
 * Checks the logic behind the screener's filter panel, with no widgets involved. Typed text
 * becomes a decimal bound, bounds and ids become request bodies, and a template joined with the
 * catalogue becomes the cells of the filter grids. Further tests decide which exchanges and rows
 * can be traded by the core service's list, and compare a template with its plan limits and word
 * the result. The inputs are built in memory, and missing fields are left out on purpose because
 * the fallbacks are a large part of what is tested.
 */
#include "qv_term_desktop/screens/screener/screener_filters.h"
#include "qv_term_desktop/screens/screener/screener_limits.h"

#include "screens/screener/screener_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::screener {
namespace {

using namespace test;
using wire::Json;

// A null name or code leaves that field unset, which is how the tests reach the label fallbacks.
qv::screener::ExchangeInfo exchange(std::int64_t id, const char* name, const char* code, bool perp, bool spot,
                                    std::optional<QString> type = std::nullopt)
{
    qv::screener::ExchangeInfo e;
    e.id = id;
    if (name) {
        e.name = QString::fromLatin1(name);
    }
    if (code) {
        e.code = QString::fromLatin1(code);
    }
    e.perp = perp;
    e.spot = spot;
    e.exchange_type = std::move(type);
    return e;
}

// The quotes go to the perp list alone; a spot market has no quote list here.
contracts::ExchangeView core(const char* code, bool enabled, bool perp, bool spot, QList<QString> quotes = {})
{
    contracts::ExchangeView e;
    e.code = QString::fromLatin1(code);
    e.enabled = enabled;
    e.perp = perp;
    e.spot = spot;
    e.perp_quotes = std::move(quotes);
    return e;
}

TEST(ScreenerFilterNumbers, TypedTextReadsAsAFixedPointBound)
{
    // The second text is the expected plain form, and null means that the input is no number.
    // Comma and point both work as the separator, blanks are trimmed, and the typed scale
    // survives, so 1.50 stays 1.50. Exponents are refused even where the value would be valid:
    // 1e999999999 is short to type but enormous when written out in plain digits. A minus is
    // accepted here although the input fields refuse it while typing.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0,5", "0.5"},           {"1.50", "1.50"}, {" ,5 ", "0.5"},  {"5.", "5"},
        {"007.25", "7.25"},       {"-2", "-2"},     {"+3", "3"},      {"", nullptr},
        {" ", nullptr},           {".", nullptr},   {",", nullptr},   {"1e5", nullptr},
        {"1e999999999", nullptr}, {"inf", nullptr}, {"nan", nullptr}, {"1.2.3", nullptr},
        {"12a", nullptr},         {"--1", nullptr},
    };
    for (const auto& [typed, sent] : cases) {
        const OptDecimal v = parse_number(QString::fromLatin1(typed));
        // Has to stop the test on a mismatch, since the value is dereferenced next.
        ASSERT_EQ(v.has_value(), sent != nullptr) << typed;
        if (sent) {
            EXPECT_EQ(v->to_plain_string(), sent) << typed;
        }
    }
    // One character over the length limit is refused even though the text consists of digits.
    EXPECT_EQ(parse_number(QString(MAX_NUMBER_TEXT + 1, u'9')), std::nullopt);
}

// Bounds travel as text, which keeps the exact decimal: 1,50 arrives as "1.50". A missing bound is
// left out of the body, while an empty id list is still sent as an empty array.
TEST(ScreenerFilterRequests, BodiesCarryOrderedBoundsAsTextAndSortedIds)
{
    struct Case {
        FilterRequest request;
        const char* kind;
        Json body;
    };
    // Unsorted and with a duplicate, so the bodies must show [3, 7].
    const QList<std::int64_t> ids = {7, 3, 7};
    // The volume and lifetime cases pass their bounds the wrong way round: 5000 and 1000 must come
    // out as min 1000 and max 5000.
    const std::vector<Case> cases = {
        {exchanges_request(QStringLiteral("cex_spot"), ids), "exchanges",
         Json{{"market_type", "cex_spot"}, {"exchange_ids", {3, 7}}}},
        {quotes_request({QStringLiteral("cex_perp"), QStringLiteral("dex_perp")}, {}), "quotes",
         Json{{"market_types", {"cex_perp", "dex_perp"}}, {"quote_ids", Json::array()}}},
        {volume_request({QStringLiteral("cex_perp")}, dec("5000"), dec("1000")), "volume",
         Json{{"market_types", {"cex_perp"}}, {"min", "1000"}, {"max", "5000"}}},
        {volume_request({QStringLiteral("cex_perp")}, std::nullopt, std::nullopt), "volume",
         Json{{"market_types", {"cex_perp"}}}},
        {freshness_request(10), "freshness", Json{{"max_minutes", 10}}},
        {spread_request(ids, QStringLiteral("askbid"), std::nullopt, std::nullopt), "spread",
         Json{{"processor_ids", {3, 7}}, {"kind", "askbid"}}},
        {spread_request({1}, QStringLiteral("last"), parse_number(QStringLiteral("1,50")), std::nullopt), "spread",
         Json{{"processor_ids", {1}}, {"kind", "last"}, {"min", "1.50"}}},
        {lifetime_request({2}, dec("90"), dec("15")), "lifetime",
         Json{{"processor_ids", {2}}, {"min_minutes", "15"}, {"max_minutes", "90"}}},
        {funding_rate_request({2}, dec("0.1")), "funding_rate", Json{{"processor_ids", {2}}, {"min", "0.1"}}},
        {funding_expiry_request({2}, std::nullopt), "funding_expiry", Json{{"processor_ids", {2}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.kind, QLatin1String(c.kind));
        EXPECT_EQ(c.request.body, c.body) << c.request.body.dump();
    }
    // With one side open there is nothing to swap; the lower bound stays where it was given.
    const auto [lo, hi] = ordered_range(dec("2"), std::nullopt);
    EXPECT_EQ(lo, dec("2"));
    EXPECT_EQ(hi, std::nullopt);
}

TEST(ScreenerFilterPresets, ListsHoldTheOfferedValuesInOrder)
{
    // Each entry gives the list, its length and its first and last value.
    const std::vector<std::tuple<const QStringList*, qsizetype, const char*, const char*>> lists = {
        {&VOLUME_MIN_PRESETS, 20, "1000", "200000"},
        {&VOLUME_MAX_PRESETS, 18, "10000", "3000000"},
        {&UPDATED_PRESETS, 9, "6", "14"},
        {&SPREAD_MIN_PRESETS, 18, "0.5", "6"},
        {&SPREAD_MAX_PRESETS, 19, "5", "100"},
        {&LIFETIME_MIN_PRESETS, 15, "1", "40"},
        {&LIFETIME_MAX_PRESETS, 16, "60", "720"},
        {&FUNDING_MIN_PRESETS, 16, "0.1", "3"},
    };
    for (const auto& [list, size, first, last] : lists) {
        EXPECT_EQ(list->size(), size) << first;
        EXPECT_EQ(list->front(), QLatin1String(first));
        EXPECT_EQ(list->back(), QLatin1String(last));
        for (qsizetype i = 1; i < list->size(); ++i) {
            // Compares by value and not as text, where "10" would come before "6". The dereference
            // also requires that the presets can be read by parse_number. Strictly rising values
            // rule out duplicates.
            EXPECT_LT(*parse_number(list->at(i - 1)), *parse_number(list->at(i))) << first << " at " << i;
        }
    }
}

TEST(ScreenerFilterGrids, CellsComeFromTheTemplateAndTheCatalogue)
{
    TemplateDetail tpl;
    tpl.exchanges = {{QStringLiteral("cex_spot"), {4, 5}}, {QStringLiteral("dex_perp"), {9}}};
    tpl.quotes = {{QStringLiteral("cex_perp"), {1}}};
    // An entry without a market type belongs to no area, so its range of 1 to 2 must not turn up
    // in the grid.
    qv::screener::VolumeFilter none_type;
    none_type.range = qv::screener::Range{dec("1"), dec("2")};
    qv::screener::VolumeFilter first;
    first.market_type = QStringLiteral("cex_perp");
    first.range = qv::screener::Range{dec("100"), std::nullopt};
    qv::screener::VolumeFilter last = first;
    last.range = qv::screener::Range{dec("5000"), dec("90000")};
    tpl.volume = {none_type, first, last};
    const auto areas = leg_grid_cells(tpl);
    EXPECT_EQ(areas[0].market_type, QStringLiteral("cex_perp"));
    EXPECT_EQ(areas[0].quote_ids, QList<std::int64_t>({1}));
    // The later entry replaces the earlier one as a whole: 5000 to 90000 stands, and nothing of
    // the range from 100 upwards is merged in.
    EXPECT_EQ(areas[0].volume_min, dec("5000")) << "the last entry of a market type counts";
    EXPECT_EQ(areas[0].volume_max, dec("90000"));
    EXPECT_EQ(areas[1].exchange_ids, QList<std::int64_t>({4, 5}));
    EXPECT_EQ(areas[3].volume_min, std::nullopt);

    Catalog catalog;
    // Exchanges without a type count as CEX, and the type is matched without regard to case ("DEX"
    // for dex_spot). The label is the name, else the code, else the id as text.
    catalog.exchanges = {exchange(1, "okx", "okx", true, true), exchange(2, nullptr, "bybit", true, false),
                         exchange(3, "Uniswap", "uni", false, true, QStringLiteral("DEX")),
                         exchange(4, nullptr, nullptr, true, true)};
    const auto perp = area_exchanges(catalog, QStringLiteral("cex_perp"));
    ASSERT_EQ(perp.size(), 3u);
    // Sorted by label, so the exchange known just by its id comes first as "4". Its code is empty
    // rather than missing.
    EXPECT_EQ(perp[0], AreaExchange(QStringLiteral("4"), 4, QString()));
    EXPECT_EQ(perp[1], AreaExchange(QStringLiteral("bybit"), 2, QStringLiteral("bybit")));
    EXPECT_EQ(perp[2], AreaExchange(QStringLiteral("okx"), 1, QStringLiteral("okx")));
    const auto dex_spot = area_exchanges(catalog, QStringLiteral("dex_spot"));
    ASSERT_EQ(dex_spot.size(), 1u);
    EXPECT_EQ(std::get<1>(dex_spot[0]), 3);

    qv::screener::QuoteInfo usdt{1, QStringLiteral("USDT"), true, false};
    qv::screener::QuoteInfo usdc{2, QStringLiteral("USDC"), true, false};
    qv::screener::QuoteInfo btc{3, std::nullopt, false, true};
    // Listed out of order on purpose: each group is sorted by its own labels, and the quote
    // without a ticker is shown by its id.
    catalog.quotes = {usdt, btc, usdc};
    const auto [stable, other] = quote_groups(catalog);
    EXPECT_EQ(stable, (QList<QuoteChoice>{{QStringLiteral("USDC"), 2}, {QStringLiteral("USDT"), 1}}));
    EXPECT_EQ(other, (QList<QuoteChoice>{{QStringLiteral("3"), 3}}));

    qv::screener::ProcessorInfo p1;
    p1.id = 11;
    p1.display_name = QStringLiteral("CEX Perp / CEX Spot");
    qv::screener::ProcessorInfo p2;
    p2.id = 12;
    p2.code = QStringLiteral("pp");
    // p2 serves two modes, so its filters must show up just in the grid of the mode they belong
    // to.
    catalog.processors = {{QStringLiteral("price_spread"), {p1, p2}}, {QStringLiteral("funding_rate"), {p2}}};
    qv::screener::SpreadFilter s;
    s.processor_id = 11;
    s.last = qv::screener::Range{dec("0.5"), dec("5")};
    tpl.spread = {s};
    qv::screener::LifetimeFilter l;
    l.processor_id = 11;
    l.min_minutes = 15;
    tpl.lifetime = {l};
    qv::screener::FundingRateFilter f;
    f.processor_id = 12;
    f.range = qv::screener::Range{dec("0.2"), std::nullopt};
    tpl.funding_rate = {f};
    // The mode's processors in the catalogue decide the rows, and the template fills them in by
    // processor id. A processor without a filter therefore still gets a row, with its bounds left
    // open.
    const auto price_rows = pair_grid_rows(tpl, QStringLiteral("price_spread"), catalog);
    ASSERT_EQ(price_rows.size(), 2);
    EXPECT_EQ(price_rows[0].name, QStringLiteral("CEX Perp / CEX Spot"));
    EXPECT_EQ(price_rows[0].spread_min, dec("0.5"));
    EXPECT_EQ(price_rows[0].askbid_min, std::nullopt);
    EXPECT_EQ(price_rows[0].lifetime_min, 15);
    EXPECT_EQ(price_rows[1].name, QStringLiteral("pp"));
    EXPECT_EQ(price_rows[1].spread_min, std::nullopt);
    const auto rate_rows = pair_grid_rows(tpl, QStringLiteral("funding_rate"), catalog);
    ASSERT_EQ(rate_rows.size(), 1);
    EXPECT_EQ(rate_rows[0].funding_min, dec("0.2"));
    // The funding row takes its bound from the funding filter and leaves the spread columns unset.
    EXPECT_EQ(rate_rows[0].spread_min, std::nullopt);
    EXPECT_EQ(mode_processors(catalog, QStringLiteral("price_spread")),
              (QList<std::pair<QString, std::int64_t>>{{QStringLiteral("CEX Perp / CEX Spot"), 11},
                                                       {QStringLiteral("pp"), 12}}));
    EXPECT_TRUE(mode_processors(catalog, QStringLiteral("funding_expiry")).isEmpty());
}

TEST(ScreenerTradability, ExchangesAndRowsTheCoreServiceTrades)
{
    Catalog catalog;
    catalog.exchanges = {exchange(1, "OKX", "okx", true, true), exchange(2, "Bybit", "bybit", true, true),
                         exchange(3, "Gate", "gate", true, true), exchange(4, "Nameless", nullptr, true, true)};
    // okx trades perps but not spot, bybit is switched off, and mexc trades both and lists two
    // perp quotes in mixed case.
    const CoreExchanges cores = {core("okx", true, true, false), core("bybit", false, true, true),
                                 core("mexc", true, true, true, {QStringLiteral("usdc"), QStringLiteral("USDT")})};
    // Exchanges are matched by code: gate is unknown to the core service and the last one has no
    // code to match. bybit drops out because it is disabled, which leaves id 1.
    EXPECT_EQ(tradable_exchange_ids(catalog, cores, QStringLiteral("cex_perp")), QSet<std::int64_t>({1}));
    // okx has no spot market and bybit is disabled, so nothing remains.
    EXPECT_TRUE(tradable_exchange_ids(catalog, cores, QStringLiteral("cex_spot")).isEmpty());

    // A null quote leaves the leg's quote as the fixture made it, which the "no quote" case relies
    // on.
    auto perp = [](const char* exchange_code, const char* quote) {
        auto l = leg("X", "BTC", "perp");
        l.exchange_code = QString::fromLatin1(exchange_code);
        if (quote) {
            l.quote = QString::fromLatin1(quote);
        }
        return l;
    };
    auto spot = [](const char* exchange_code) {
        auto l = leg("X", "BTC", "spot");
        l.exchange_code = QString::fromLatin1(exchange_code);
        return l;
    };
    struct Case {
        const char* name;
        QList<qv::screener::Leg> legs;
        bool code;
        bool tradable;
    };
    // A row needs a binding code and two legs that are not both spot, and each leg's exchange must
    // be known, enabled and offer that leg's market. A perp leg needs a quote as well: USDT passes
    // on okx, which lists no quotes, while USDC passes just where it is listed, in either case. A
    // spot leg is not held to the quote rule.
    const std::vector<Case> cases = {
        {"usdt perps", {perp("okx", "USDT"), perp("mexc", "usdt")}, true, true},
        {"no binding code", {perp("okx", "USDT"), perp("mexc", "USDT")}, false, false},
        {"one leg", {perp("okx", "USDT")}, true, false},
        {"spot against spot", {spot("mexc"), spot("mexc")}, true, false},
        {"spot leg open", {perp("okx", "USDT"), spot("mexc")}, true, true},
        {"spot leg on a perp-only exchange", {perp("mexc", "USDT"), spot("okx")}, true, false},
        {"usdc without perp quotes", {perp("okx", "USDC"), perp("mexc", "USDT")}, true, false},
        {"usdc listed in lower case", {perp("mexc", "USDC"), perp("okx", "USDT")}, true, true},
        {"no quote", {perp("okx", nullptr), perp("mexc", "USDT")}, true, false},
        {"disabled exchange", {perp("bybit", "USDT"), perp("okx", "USDT")}, true, false},
        {"unknown exchange", {perp("kraken", "USDT"), perp("okx", "USDT")}, true, false},
    };
    for (const Case& c : cases) {
        auto r = row("r", c.legs);
        if (c.code) {
            r.binding_code = QStringLiteral("B1");
        }
        EXPECT_EQ(is_row_tradable(r, cores), c.tradable) << c.name;
    }
    // Two spot legs are enough even with a perp beside them, while a single spot leg is not.
    EXPECT_TRUE(is_spot_spot(row("r", {spot("a"), spot("b"), perp("c", "USDT")})));
    EXPECT_FALSE(is_spot_spot(row("r", {spot("a")})));
}

TEST(ScreenerLimits, ViolationsAndTheirText)
{
    TemplateDetail tpl;
    // Six exchanges exceed the cap and five just meet it, so cex_perp must not be reported.
    tpl.exchanges = {{QStringLiteral("cex_spot"), {1, 2, 3, 4, 5, 6}}, {QStringLiteral("cex_perp"), {1, 2, 3, 4, 5}}};
    qv::screener::SpreadFilter low;
    low.last = qv::screener::Range{dec("0.3"), std::nullopt};
    qv::screener::SpreadFilter high;
    high.last = qv::screener::Range{dec("0.7"), std::nullopt};
    qv::screener::SpreadFilter open;
    open.last = qv::screener::Range{std::nullopt, dec("0.1")};
    qv::screener::SpreadFilter askbid_only;
    askbid_only.askbid = qv::screener::Range{dec("0.1"), std::nullopt};
    // The lowest lower bound of the last-price ranges counts, here 0.3. The range without a lower
    // bound is skipped, and so is the 0.1 that applies to askbid.
    tpl.spread = {low, high, open, askbid_only};
    // The cap is cut to a whole number, so 5.9 allows five exchanges and is shown as 5.
    qv::screener::PlanLimit cap{true, dec("5.9")};
    // The flag is false and the limit is still expected to apply; for the exchange cap, in
    // contrast, a false flag turns the limit off.
    qv::screener::PlanLimit spread{false, dec("0.50")};
    const Limits limits = {{QStringLiteral("max_exchanges_per_market"), cap}, {QStringLiteral("min_spread"), spread}};

    const QList<Violation> price = violations(tpl, limits, QStringLiteral("price_spread"));
    const QList<Violation> expected = {
        {QStringLiteral("max_exchanges"), QStringLiteral("cex_spot"), QStringLiteral("6"), QStringLiteral("5")},
        {QStringLiteral("min_spread"), std::nullopt, QStringLiteral("0.3"), QStringLiteral("0.5")},
    };
    EXPECT_EQ(price, expected);
    // The spread limit applies to the price mode, so in the funding mode just the exchange
    // violation is left.
    EXPECT_EQ(violations(tpl, limits, QStringLiteral("funding_rate")), expected.mid(0, 1));
    // Neither limit can be broken here: the cap is switched off, and a limit without a number sets
    // no bound.
    qv::screener::PlanLimit off_cap{false, dec("1")};
    qv::screener::PlanLimit no_number{true, std::nullopt};
    EXPECT_TRUE(
        violations(tpl,
                   {{QStringLiteral("max_exchanges_per_market"), off_cap}, {QStringLiteral("min_spread"), no_number}},
                   QStringLiteral("price_spread"))
            .isEmpty());
    EXPECT_TRUE(violations(tpl, {}, QStringLiteral("price_spread")).isEmpty());

    EXPECT_EQ(violations_text({}, {}, QStringLiteral("Basic"), QStringLiteral("Main"), std::nullopt), QString());
    // Without templates a plain fallback is built from the market label and the two numbers, with
    // no opening line.
    EXPECT_EQ(violations_text(price, {}, QStringLiteral("Basic"), QStringLiteral("Main"), std::nullopt),
              QStringLiteral("CEX Spot: 6 > 5\nmin_spread 0.3 < 0.5"));
    // A line's template is found by "violation_" plus the violation's kind. A placeholder with no
    // value, such as {extra}, stays in the text as written.
    const Texts texts = {
        {QStringLiteral("violations_intro"), QStringLiteral("«{template_name}» breaks {plan_name}:")},
        {QStringLiteral("violation_max_exchanges"),
         QStringLiteral("{market} {current}/{required} on {plan_name} {extra}")},
        {QStringLiteral("violation_min_spread"), QStringLiteral("spread {current} below {required}")},
    };
    const QHash<QString, QString> labels = {{QStringLiteral("cex_spot"), QStringLiteral("Spot CEX")}};
    // A market label passed in takes the place of the built-in one, so "Spot CEX" appears instead
    // of "CEX Spot".
    EXPECT_EQ(violations_text(price, texts, QStringLiteral("Basic"), QStringLiteral("Main"), labels),
              QStringLiteral("«Main» breaks Basic:\nSpot CEX 6/5 on Basic {extra}\nspread 0.3 below 0.5"));
}

// The found bound is rounded for display with ties going to the even digit, 0.125 to 0.12 and
// 0.135 to 0.14. Trailing zeros are then dropped, and a negative that rounds to zero loses its
// sign.
TEST(ScreenerLimits, MinSpreadNumbersRoundToTwoPlacesWithoutTrailingZeros)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0.125", "0.12"}, {"0.135", "0.14"}, {"0.10", "0.1"}, {"0.001", "0"}, {"-0.001", "0"}, {"-0.25", "-0.25"}};
    for (const auto& [bound, text] : cases) {
        TemplateDetail tpl;
        qv::screener::SpreadFilter s;
        s.last = qv::screener::Range{dec(bound), std::nullopt};
        tpl.spread = {s};
        const auto found =
            violations(tpl, {{QStringLiteral("min_spread"), {true, dec("1")}}}, QStringLiteral("price_spread"));
        ASSERT_EQ(found.size(), 1) << bound;
        EXPECT_EQ(found[0].current, QLatin1String(text)) << bound;
        EXPECT_EQ(found[0].required, QStringLiteral("1"));
    }
}

}  // namespace
}  // namespace qv::screens::screener
