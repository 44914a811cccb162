/*
 * Checks the texts and filters that tell a user why a leg of a pair cannot be traded: it is
 * delisted, its exchange lacks the market, or it is read-only. The helpers build legs, bindings
 * and read-only views with just the fields these functions look at. Read-only legs reach one map,
 * keyed by leg, from two sources, `of_detail` and `of_frame`, and the line and tip functions then
 * read that map. Most expectations are whole sentences, so separators, order and letter case are
 * part of what is fixed here.
 */
#include "qv_term_desktop/runtime/trading/delisting.h"
#include "qv_term_desktop/runtime/trading/market_access.h"
#include "qv_term_desktop/runtime/trading/read_only_leg.h"

#include "qv_term_contracts/reference.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace qv;
using namespace qv::trading;
using contracts::BindingDetail;
using contracts::BindingLeg;
using contracts::BindingListView;
using contracts::LegKey;
using contracts::ReadOnlyLegView;
using contracts::ReadOnlyReason;

namespace {

// The moment itself appears in none of the expected texts; a leg counts as delisted because the
// field is set.
const QDateTime DELISTED_AT(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

// With the defaults the leg is healthy: no delisting time and no read-only reasons.
BindingLeg leg(const char* exchange, const char* symbol, bool delisted = false, QList<ReadOnlyReason> read_only = {})
{
    BindingLeg l;
    l.exchange = exchange;
    l.symbol = symbol;
    if (delisted) {
        l.delisted_at = DELISTED_AT;
    }
    l.read_only = std::move(read_only);
    return l;
}

// Each call gets a fresh id, so the list of already seen ids can single out one binding.
BindingListView binding(const char* state, std::optional<BindingLeg> a, std::optional<BindingLeg> b)
{
    BindingListView v;
    v.id = QUuid::createUuid();
    v.position_state = state;
    v.leg_a = std::move(a);
    v.leg_b = std::move(b);
    return v;
}

ReadOnlyLegView view(LegKey key, const char* exchange, QList<ReadOnlyReason> reasons)
{
    ReadOnlyLegView v;
    v.leg = key;
    v.exchange = exchange;
    v.reasons = std::move(reasons);
    return v;
}

TEST(Delisting, LinesNameTheDelistedLegsInOrder)
{
    // An empty slot and a healthy leg are both skipped, and the rest keep their order. The
    // exchange is put in upper case while the symbol stays as given, hence `BINANCE ethusdt`.
    const QList<qv::trading::LegSlot> legs = {leg("okx", "BTC-USDT", true), std::nullopt, leg("bybit", "BTCUSDT"),
                                              leg("binance", "ethusdt", true)};
    EXPECT_EQ(qv::trading::delisted_legs(legs).size(), 2);
    EXPECT_EQ(qv::trading::status_lines(legs), (QStringList{"Delisted: OKX BTC-USDT", "Delisted: BINANCE ethusdt"}));
    EXPECT_TRUE(qv::trading::status_lines({std::nullopt, leg("okx", "X")}).isEmpty());
}

TEST(Delisting, OnlyOpenBindingsWithADelistedLegAreNotifiedOnce)
{
    // A binding is reported when its state is `open` or `no_hedge` and either leg is delisted. The
    // states `closed` and `none` are left out even with a delisted leg.
    const auto open_a = binding("open", leg("okx", "A", true), leg("bybit", "A"));
    const auto no_hedge_b = binding("no_hedge", leg("okx", "B"), leg("bybit", "B", true));
    const auto closed = binding("closed", leg("okx", "C", true), leg("bybit", "C"));
    const auto none = binding("none", leg("okx", "D", true), std::nullopt);
    const auto healthy = binding("open", leg("okx", "E"), leg("bybit", "E"));
    // This one would qualify like `open_a`, but its id is passed in as already seen.
    const auto seen = binding("open", leg("okx", "F", true), leg("bybit", "F"));
    const auto missing_legs = binding("open", std::nullopt, std::nullopt);

    const auto notify =
        qv::trading::to_notify({open_a, no_hedge_b, closed, none, healthy, seen, missing_legs}, {seen.id});
    ASSERT_EQ(notify.size(), 2);
    EXPECT_EQ(notify[0].id, open_a.id);
    EXPECT_EQ(notify[1].id, no_hedge_b.id);

    // The first leg is healthy here, so the search has to go on to the second; with both delisted,
    // the first one wins.
    EXPECT_EQ(qv::trading::first_delisted(no_hedge_b)->symbol, "B");
    const auto both = binding("open", leg("okx", "first", true), leg("bybit", "second", true));
    EXPECT_EQ(qv::trading::first_delisted(both)->symbol, "first");
    EXPECT_FALSE(qv::trading::first_delisted(healthy));
}

TEST(MarketAccess, OnlyAListedExchangeWithoutTheMarketIsUntradable)
{
    contracts::ExchangeView okx;
    okx.code = "okx";
    okx.perp = true;
    okx.spot = false;
    // `perp` keeps its default here, and the perpetual case of this exchange needs that default to
    // be false.
    contracts::ExchangeView spot_only;
    spot_only.code = "kraken";
    spot_only.spot = true;
    const QList<contracts::ExchangeView> list = {okx, spot_only};

    // Only a positive match blocks trading: the exchange is in the list and its flag for a known
    // market is off. A code that is empty, unknown or in another case finds no entry and counts as
    // tradable, and so does an unknown or empty market.
    const struct {
        const char* code;
        const char* market;
        bool tradable;
    } cases[] = {
        {"okx", "perp", true},    {"okx", "spot", false}, {"kraken", "perp", false},
        {"kraken", "spot", true}, {"OKX", "spot", true},  {"", "spot", true},
        {"okx", "margin", true},  {"okx", "", true},      {"unknown", "spot", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::trading::is_tradable(list, c.code, c.market), c.tradable) << c.code << " " << c.market;
    }
}

TEST(MarketAccess, TextsNameTheMarketAndTheExchangeInUpperCase)
{
    EXPECT_EQ(qv::trading::ticker_code("okx"), "OKX");
    EXPECT_EQ(qv::trading::ticker_code(QString()), "");
    EXPECT_EQ(qv::trading::market_title("spot"), "Spot");
    EXPECT_EQ(qv::trading::market_title("perp"), "Perpetual");
    // Any name other than `spot` gets the perpetual title. `unavailable_text` treats an empty
    // market separately and writes "this market" instead.
    EXPECT_EQ(qv::trading::market_title("other"), "Perpetual");
    EXPECT_EQ(qv::trading::unavailable_text("okx", "spot"),
              "Trading methods on the Spot market are currently unavailable for OKX");
    EXPECT_EQ(qv::trading::unavailable_text("bybit", "perp"),
              "Trading methods on the Perpetual market are currently unavailable for BYBIT");
    EXPECT_EQ(qv::trading::unavailable_text("bybit", QString()),
              "Trading methods on this market are currently unavailable for BYBIT");
}

TEST(ReadOnlyLeg, ReasonsComeInAFixedOrder)
{
    // The reasons are passed in the reverse of the order in which they must be written.
    EXPECT_EQ(qv::trading::reason_text({ReadOnlyReason::api_closed, ReadOnlyReason::no_connection}),
              "no connection to the exchange, the exchange does not accept API orders for the pair");
    EXPECT_EQ(qv::trading::reason_text({ReadOnlyReason::api_closed}),
              "the exchange does not accept API orders for the pair");
    EXPECT_EQ(qv::trading::reason_text({}), "");
}

TEST(ReadOnlyLeg, LineLeavesNoTrailingBlankOrEmptyDash)
{
    // The symbol and the reasons are each optional, and the blank or dash in front of one goes
    // with it.
    EXPECT_EQ(qv::trading::line("okx", "BTCUSDT", {ReadOnlyReason::no_connection}),
              "Read-only: OKX BTCUSDT — no connection to the exchange");
    EXPECT_EQ(qv::trading::line("okx", "", {ReadOnlyReason::no_connection}),
              "Read-only: OKX — no connection to the exchange");
    EXPECT_EQ(qv::trading::line("okx", "", {}), "Read-only: OKX");
}

TEST(ReadOnlyLeg, MapsFromDetailAndFrame)
{
    BindingDetail detail;
    // Only a leg with at least one reason gets an entry, so `leg_b` stays out of the map and its
    // size is 1.
    detail.leg_a = leg("okx", "BTC-USDT", false, {ReadOnlyReason::api_closed});
    detail.leg_b = leg("bybit", "BTCUSDT");
    const qv::trading::Legs from_detail = qv::trading::of_detail(detail);
    ASSERT_EQ(from_detail.size(), 1u);
    EXPECT_EQ(from_detail.at(LegKey::a).exchange, "okx");
    EXPECT_EQ(from_detail.at(LegKey::a).leg, LegKey::a);
    EXPECT_TRUE(qv::trading::of_detail(BindingDetail{}).empty());

    // A view without reasons is dropped, and a later view of the same leg replaces the earlier
    // one. The reasons are not merged: `no_connection` from the first view of leg b is gone, so
    // the query below is false. The query is also false for a leg that has no entry.
    const qv::trading::Legs from_frame = qv::trading::of_frame({
        view(LegKey::b, "bybit", {ReadOnlyReason::no_connection}),
        view(LegKey::a, "okx", {}),
        view(LegKey::b, "bybit-late", {ReadOnlyReason::api_closed}),
    });
    ASSERT_EQ(from_frame.size(), 1u);
    EXPECT_EQ(from_frame.at(LegKey::b).exchange, "bybit-late");
    EXPECT_FALSE(qv::trading::no_connection(from_frame, LegKey::b));
    EXPECT_FALSE(qv::trading::no_connection(from_frame, LegKey::a));

    const qv::trading::Legs both = qv::trading::of_frame({
        view(LegKey::b, "bybit", {ReadOnlyReason::no_connection}),
        view(LegKey::a, "okx", {ReadOnlyReason::api_closed}),
    });
    EXPECT_TRUE(qv::trading::no_connection(both, LegKey::b));
    // The symbols come from the detail, because the views of a frame built here carry none. The
    // reasons come from the map: leg b has a line although the detail lists no reason for it. A
    // null detail is allowed and just leaves the symbols out. Leg a comes first although the frame
    // listed b first.
    EXPECT_EQ(qv::trading::window_lines(both, &detail),
              (QStringList{"Read-only: OKX BTC-USDT — the exchange does not accept API orders for the pair",
                           "Read-only: BYBIT BTCUSDT — no connection to the exchange"}));
    EXPECT_EQ(qv::trading::window_lines(both, nullptr),
              (QStringList{"Read-only: OKX — the exchange does not accept API orders for the pair",
                           "Read-only: BYBIT — no connection to the exchange"}));
}

TEST(ReadOnlyLeg, TipsJoinTheLegPartsAToB)
{
    const qv::trading::Legs legs = qv::trading::of_frame({
        view(LegKey::b, "bybit", {ReadOnlyReason::no_connection}),
        view(LegKey::a, "okx", {ReadOnlyReason::api_closed}),
    });
    // The same joined text is embedded in two longer sentences. `levels_note` closes with a full
    // stop and `both_tip` does not.
    const QString parts =
        "OKX — the exchange does not accept API orders for the pair; BYBIT — no connection to the exchange";
    EXPECT_EQ(qv::trading::legs_text(legs), parts);
    EXPECT_EQ(qv::trading::both_tip(legs), "“Combined” trades both legs, and the pair has a read-only leg — " + parts);
    EXPECT_EQ(qv::trading::levels_note(legs),
              "⚠ Levels are unavailable: they trade both legs, and the pair has a read-only leg — " + parts + ".");
    EXPECT_EQ(qv::trading::leg_tip(legs.at(LegKey::b)),
              "Read-only: BYBIT — no connection to the exchange. Open and close this leg on the exchange itself");
    // Without reasons the part is the exchange alone, with no dash.
    EXPECT_EQ(qv::trading::leg_part(view(LegKey::a, "okx", {})), "OKX");
}

}  // namespace
