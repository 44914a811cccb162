/*
 * Feeds small JSON texts to wire::parse and checks the records that come out: which values fill
 * absent members, which bodies are refused, and how a refusal names its place. The texts are held
 * in memory, so no server takes part. Expected decimals are built from text by dec, and ROW is a
 * sparse scan row for the defaults. One test reads the same legs twice, because related options
 * may be taken from an earlier leg and must not differ for it.
 */
#include "qv_term_desktop/runtime/screener/alert_records.h"
#include "qv_term_desktop/runtime/screener/meta_records.h"
#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/runtime/screener/template_records.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qv::screener {
namespace {

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// The first leg carries only its exchange_id, so whatever else is read from it is a default, while
// the second sets market_kind and stablecoin against those defaults. The row itself leaves out
// metrics, favorite and binding_code.
const char* const ROW = R"({"key": "k1", "mode": "price_spread", "processor": {"id": 3},
    "identity": {"processor_id": 3, "ticker_max": "BTCUSDT", "exchange_id_max": 1,
                 "ticker_min": "BTC-USDT", "exchange_id_min": 2},
    "legs": [{"exchange_id": 1}, {"exchange_id": 2, "market_kind": "spot", "stablecoin": false,
              "last_price": 0.000012345, "funding": {"rate": 0.01, "next_at": "2026-03-05T16:00:00"}}]})";

TEST(ScreenerModels, MissingMembersTakeTheirDefaults)
{
    const Row row = wire::parse<Row>(std::string_view(ROW));
    EXPECT_FALSE(row.metrics.spread_last_pct);
    EXPECT_FALSE(row.metrics.lifetime_minutes);
    EXPECT_FALSE(row.metrics.lifetime_open_ended);
    EXPECT_FALSE(row.favorite);
    EXPECT_FALSE(row.binding_code);
    ASSERT_EQ(row.legs.size(), 2);
    EXPECT_EQ(row.legs[0].market_kind, QStringLiteral("perp"));
    EXPECT_TRUE(row.legs[0].stablecoin);
    EXPECT_TRUE(row.legs[0].related_options.isEmpty());
    EXPECT_EQ(row.legs[1].market_kind, QStringLiteral("spot"));
    EXPECT_FALSE(row.legs[1].stablecoin);
    EXPECT_EQ(row.legs[1].last_price, dec("0.000012345"));  // exact, not a double's nearest
    ASSERT_TRUE(row.legs[1].funding);
    // A time without a zone is UTC.
    EXPECT_EQ(row.legs[1].funding->next_at->toUTC(), QDateTime(QDate(2026, 3, 5), QTime(16, 0), Qt::UTC));

    // Only the profile is sent; polling, alert_defaults and plan must still be usable records. A
    // limit the plan doesn't list comes back as a null pointer, not as zero.
    const Meta meta = wire::parse<Meta>(std::string_view(R"({"profile": {"profile_id": 9}})"));
    EXPECT_EQ(meta.polling.scan_min_interval_seconds, 10);
    EXPECT_EQ(meta.polling.events_poll_seconds, 20);
    EXPECT_EQ(meta.polling.shared_scan_ttl_seconds, 10);
    EXPECT_EQ(meta.alert_defaults.expiry_days, 30);
    EXPECT_EQ(meta.alert_defaults.repeat_limit, 60);
    EXPECT_EQ(meta.alert_defaults.repeat_period_minutes, 5);
    EXPECT_EQ(meta.plan.limit_of(QStringLiteral("max_alerts")), nullptr);

    const Catalog catalog =
        wire::parse<Catalog>(std::string_view(R"({"exchanges": [{"id": 1}, {"id": 2, "exchange_type": "dex"}],
                             "processors": {"price_spread": [{"id": 7}, {"id": 3}]}})"));
    EXPECT_EQ(catalog.exchanges[0].type(), QStringLiteral("cex"));
    EXPECT_EQ(catalog.exchanges[1].type(), QStringLiteral("dex"));
    ASSERT_EQ(catalog.processors.size(), 1u);
    EXPECT_EQ(catalog.processors[0].second[0].id, 7);  // the offer order is kept

    const AlertEventsResult events = wire::parse<AlertEventsResult>(std::string_view("{}"));
    EXPECT_EQ(events.cursor, 0);
    EXPECT_EQ(events.poll_seconds, 20);

    const AlertMetricOption option = wire::parse<AlertMetricOption>(std::string_view(R"({"id": 4, "code": "x"})"));
    EXPECT_TRUE(option.available);
    EXPECT_EQ(option.code, QStringLiteral("x"));

    const TemplateDetail detail = wire::parse<TemplateDetail>(std::string_view(
        R"({"id": 5, "name": "Main", "exchanges": {"cex_perp": [1, 4]}, "spread": [{"processor_id": 3,
            "last": {"min": 0.5}}]})"));
    EXPECT_EQ(detail.name, QStringLiteral("Main"));
    EXPECT_FALSE(detail.is_default);
    ASSERT_EQ(detail.spread.size(), 1);
    EXPECT_FALSE(detail.spread[0].askbid);
    EXPECT_EQ(detail.spread[0].last->min, dec("0.5"));
    EXPECT_EQ(detail.exchanges[0].second, (QList<std::int64_t>{1, 4}));
}

// The related options of legs repeat and are taken from an earlier leg with the same bytes; lists
// that only begin alike, are written with other blanks or hold a fault read as written.
TEST(ScreenerModels, RelatedOptionsReadAsWrittenWhenLegsRepeatThem)
{
    const std::string perp =
        R"({"market_type":"cex_perp","processor_id":1,"processor_code":"perp_perp","display_name":"Perp / Perp"})";
    const std::string spot = R"({"market_type":"cex_spot","processor_id":2})";
    const std::string dex = R"({"market_type":"dex_perp","processor_id":3,"display_name":"Perp / DEX"})";
    const RelatedOption p{"cex_perp", 1, "perp_perp", "Perp / Perp"};
    const RelatedOption s{"cex_spot", 2, std::nullopt, std::nullopt};
    const RelatedOption d{"dex_perp", 3, std::nullopt, "Perp / DEX"};
    // The order matters, since a leg can only reuse what an earlier one left. Counting from 0,
    // entry 2 begins with perp like entry 0 but ends in dex, entry 3 closes right after perp,
    // entry 5 has the members of entry 0 with other blanks, and entry 7 returns to the bytes of
    // entry 2 after different lists have come between.
    const std::pair<std::string, QList<RelatedOption>> lists[] = {
        {"[" + perp + "," + spot + "]", {p, s}},
        {"[" + perp + "," + spot + "]", {p, s}},  // the same bytes again
        {"[" + perp + "," + dex + "]", {p, d}},   // the same first bytes, another end
        {"[" + perp + "]", {p}},
        {"[" + perp + "," + spot + "]", {p, s}},
        {"[ " + perp + ",\n " + spot + " ]", {p, s}},
        {"[]", {}},
        {"[" + perp + "," + dex + "]", {p, d}},
    };
    std::string legs = "[";
    for (const auto& [json, list] : lists) {
        // The text starts as a lone bracket, so a size above 1 means a leg is already there and a
        // comma is due. The blank before the closing brace is a byte that follows the list without
        // belonging to it.
        legs +=
            (legs.size() > 1 ? R"(,{"exchange_id":1,"related_options":)" : R"({"exchange_id":1,"related_options":)") +
            json + " }";
    }
    legs += "]";
    // The second pass reads the same text after the first has left whatever it kept, so a result
    // spoiled by an earlier parse shows up too.
    for (int pass = 0; pass < 2; ++pass) {
        const auto read = wire::parse<QList<Leg>>(legs);
        ASSERT_EQ(read.size(), static_cast<qsizetype>(std::size(lists)));
        for (qsizetype i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].related_options, lists[i].second) << i;
        }
        // A list read alone, as the whole document.
        EXPECT_EQ(wire::parse<QList<RelatedOption>>(lists[2].first), lists[2].second);
    }

    // A fault after the first bytes a kept list shares is found where it stands.
    const std::string faulty = R"([{"exchange_id":1,"related_options":[)" + perp + R"(,{"processor_id":2}]}])";
    // The first option is well formed and was read above, so the error has to come from the
    // second, which lacks market_type. Positions in the path count from zero: leg 0, option 1.
    try {
        wire::parse<QList<Leg>>(faulty);
        ADD_FAILURE() << "accepted " << faulty;
    } catch (const wire::ValidationError& e) {
        EXPECT_EQ(e.path(), "0.related_options.1.market_type");
        EXPECT_EQ(e.rule(), "missing");
    }
    // A comma with nothing after it is broken JSON, even though the list starts with bytes already
    // read without fault.
    EXPECT_THROW(wire::parse<QList<Leg>>(R"([{"exchange_id":1,"related_options":[)" + perp + ",]}]"),
                 wire::ValidationError);
}

// The member may be a flag or a number, and count() gives one integer for both; an absent member
// counts as 0.
TEST(ScreenerModels, DeletedCountsABooleanAsOneOrNone)
{
    const std::pair<const char*, std::int64_t> cases[] = {
        {R"({"deleted": true})", 1}, {R"({"deleted": false})", 0}, {R"({"deleted": 4})", 4}, {"{}", 0}};
    for (const auto& [body, count] : cases) {
        EXPECT_EQ(wire::parse<Deleted>(std::string_view(body)).count(), count) << body;
    }
}

TEST(ScreenerModels, AMissingRequiredMemberOrAWrongKindFailsTheWholeReply)
{
    const std::function<void()> cases[] = {
        [] { wire::parse<Meta>(std::string_view(R"({"polling": {}})")); },  // no profile
        [] { wire::parse<Row>(std::string_view(R"({"key": "k", "mode": "m", "processor": {"id": 1}, "legs": []})")); },
        [] {
            // The fault lies inside one row, which has a key and nothing else. The whole result is
            // refused rather than returned without that row.
            wire::parse<ScanResult>(std::string_view(R"({"mode": "price_spread", "template_id": 1,
                "rows": [{"key": "k"}]})"));
        },
        [] {
            // Only exchange_id_min is absent here, compared with the identity in ROW.
            wire::parse<Identity>(std::string_view(R"({"processor_id": 1, "ticker_max": "A", "exchange_id_max": 1,
                                                          "ticker_min": "B"})"));
        },
        [] { wire::parse<Leg>(std::string_view(R"({"exchange_id": "one"})")); },
        [] { wire::parse<FavoriteToggle>(std::string_view(R"({"favorite": true})")); },
        [] { wire::parse<BlacklistAdded>(std::string_view(R"({"added": true, "item": {"market_kind": "perp"}})")); },
        [] { wire::parse<PresetsResult>(std::string_view(R"({"presets": []})")); },
        [] { wire::parse<TemplateDefaultResult>(std::string_view(R"({"templates": []})")); },
        [] {
            wire::parse<Alert>(std::string_view(R"({"id": 1, "mode": "m", "processor": {"id": 1},
                                                      "metric": {"id": 1}})"));
        },
    };
    int index = 0;
    for (const auto& parse : cases) {
        EXPECT_THROW(parse(), wire::ValidationError) << "case " << index;
        ++index;
    }
}

}  // namespace
}  // namespace qv::screener
