// The terminal's screener client, session, feed and watcher against the stand-in's screener.

#include "tools/standin/server.h"

#include "qv_term_desktop/runtime/screener/alert_events.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/screener/screener_session.h"

#include "support/event_pump.h"
#include "support/task_runner.h"
#include "support/testkit.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace qv;
using namespace qv::screener;
using qv::task_test::failure;
using qv::task_test::finish;

namespace {

const QString TOKEN = QStringLiteral("screener-test-token");

class StandinScreener : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Shared ownership, because sessions and watchers take the client as a shared pointer. The
    // token can be replaced to play a caller the server does not know.
    std::shared_ptr<ScreenerApiClient> client(QString token = TOKEN)
    {
        return std::make_shared<ScreenerApiClient>(
            ScreenerApiOptions{server.base_url(), std::move(token), std::chrono::seconds(10)},
            [] { return QStringLiteral("en"); });
    }

    standin::StandinServer server{[] {
        standin::ServerOptions o;
        o.token = TOKEN;
        o.scale = 2;
        return o;
    }()};
};

TEST_F(StandinScreener, ScansTemplatesAndFavoritesWorkEndToEnd)
{
    ScreenerSession session(client());
    const Meta meta = finish(session.meta());
    EXPECT_TRUE(meta.plan.limit_of(QStringLiteral("max_alerts")));
    EXPECT_TRUE(meta.text(QStringLiteral("violations_intro")));
    const screener::Catalog catalog = finish(session.catalog());
    ASSERT_EQ(catalog.market_types.size(), 4);
    ASSERT_FALSE(catalog.exchanges.isEmpty());
    ASSERT_EQ(catalog.processors.size(), 3u);
    // Processors come in groups, each a pair whose second part is the list; this takes the first
    // processor of the first group.
    const std::int64_t price_processor = catalog.processors[0].second[0].id;

    // A reference to the session's own client, valid only while the session lives.
    ScreenerApiClient& api = *session.client();
    const TemplateDetail made = finish(api.create_template(QStringLiteral("Mine")));
    EXPECT_EQ(finish(api.rename_template(made.id, QStringLiteral("Ours"))).name, QStringLiteral("Ours"));
    const QList<TemplateSummary> list = finish(session.templates(true));
    // The new template and one that was already there.
    EXPECT_EQ(list.size(), 2);
    // Relies on the new template standing last in the returned list.
    EXPECT_TRUE(finish(api.set_default_template(made.id)).last().is_default);

    const ScanResult all = finish(api.scan(QLatin1String(MODE_PRICE), {price_processor}, made.id));
    ASSERT_FALSE(all.rows.isEmpty());
    EXPECT_EQ(all.rows.size() % 2, 0);  // --scale 2 doubles the rows
    // Refers into the first scan's result, which is kept to the end because the filter, the
    // favourite and the related lookup all use this row.
    const Row& top = all.rows.first();
    ASSERT_EQ(top.legs.size(), 2);
    EXPECT_GE(top.legs[0].last_price->to_double(), top.legs[1].last_price->to_double());  // MAX leg first

    // A lower bound above the best spread leaves nothing.
    nlohmann::ordered_json bound = {
        {"processor_ids", {price_processor}},
        {"kind", "last"},
        {"min", (*top.metrics.spread_last_pct + Decimal::from_string(std::string_view("1"))).to_plain_string()}};
    // The bound is one above the spread of the first row, which counts as the best only because
    // the scan puts it first: a top spread of 0.8 gives a minimum of 1.8. It is sent as text, so
    // the decimal is not rounded on the way.
    const TemplateDetail filtered = finish(api.update_filter(made.id, QStringLiteral("spread"), bound));
    ASSERT_EQ(filtered.spread.size(), 1);
    EXPECT_TRUE(finish(api.scan(QLatin1String(MODE_PRICE), {price_processor}, made.id)).rows.isEmpty());

    // Favourites come back through the feed as a scan answer.
    EXPECT_TRUE(finish(api.toggle_favorite(top.identity)).favorite);
    // Stands for a tab of the interface: the feed knows its subscriber by this object, and the
    // same pointer is passed to subscribe() and fetch().
    QObject tab;
    QList<SharedAnswer> answers;
    session.feed().subscribe(
        &tab, make_key(FAVORITES, QLatin1String(MODE_PRICE), 0, {price_processor}), std::nullopt,
        [&](const SharedAnswer& a) { answers.append(a); }, [](std::exception_ptr) {});
    finish(session.feed().fetch(&tab));
    // The callback must have run by the time fetch() ends, and just once.
    ASSERT_EQ(answers.size(), 1);
    // Only the one marked row comes back, though the scan had more to offer.
    ASSERT_EQ(answers[0]->result.rows.size(), 1);
    EXPECT_TRUE(answers[0]->result.rows[0].favorite);

    const RelatedResult related =
        finish(api.related(QLatin1String(MODE_PRICE), made.id, price_processor, top.legs[0].exchange_id,
                           top.legs[0].ticker, top.legs[0].market_type, top.base_asset));
    EXPECT_FALSE(related.options.isEmpty());

    const Preset preset = finish(api.create_preset(QLatin1String(MODE_PRICE), QStringLiteral("P"), {price_processor}));
    // Only the name is given here; the list read next shows the change on the service.
    finish(api.update_preset(preset.id, QStringLiteral("Q"), std::nullopt));
    EXPECT_EQ(finish(api.presets(QLatin1String(MODE_PRICE))).first().name, QStringLiteral("Q"));
    finish(api.delete_preset(preset.id));
    finish(api.delete_template(made.id));
    // Reading a deleted template gives a not-found code, which callers can tell from other
    // failures.
    const auto gone = failure<ScreenerApiError>(api.get_template(made.id));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code(), QLatin1String(CODE_NOT_FOUND));
}

TEST_F(StandinScreener, LegsHistoryBlacklistAndAlertEvents)
{
    auto api = client();
    // Processor 1 and template 1 are taken to exist on a fresh server.
    const ScanResult scan = finish(api->scan(QLatin1String(MODE_PRICE), {1}, 1));
    ASSERT_FALSE(scan.rows.isEmpty());
    const Leg leg = scan.rows.first().legs[0];

    // Asks for one real leg and one that does not exist. The answer keeps the order of the request
    // and leaves an empty place for the unknown one, so positions still match.
    const auto legs = finish(api->legs({{leg.exchange_code, leg.ticker, leg.market_kind},
                                        {QStringLiteral("nowhere"), QStringLiteral("X"), QStringLiteral("perp")}}));
    ASSERT_EQ(legs.size(), 2);
    ASSERT_TRUE(legs[0]);
    EXPECT_EQ(legs[0]->exchange_id, leg.exchange_id);
    EXPECT_FALSE(legs[1]);
    EXPECT_EQ(finish(api->history(leg.exchange_id, leg.ticker)).episodes.size(), 12);

    const BlacklistAdded added = finish(api->add_blacklist(leg.market_kind, leg.exchange_id, leg.ticker));
    EXPECT_TRUE(added.added);
    // The same scan as above, so the blacklist entry is the only change made between the two.
    const ScanResult without = finish(api->scan(QLatin1String(MODE_PRICE), {1}, 1));
    for (const Row& row : without.rows) {
        for (const Leg& l : row.legs) {
            EXPECT_FALSE(l.exchange_id == leg.exchange_id && l.ticker == leg.ticker);
        }
    }
    const BlacklistResult black = finish(api->blacklist());
    ASSERT_EQ(black.items.size(), 1);
    // The entry is removed by the id that the list gave it, and the answer is the number removed.
    EXPECT_EQ(finish(api->remove_blacklist({{black.items[0].market_kind, black.items[0].id}})), 1);

    // An alert that holds at once fires on the watcher's second poll, not its first.
    const AlertOptions options = finish(api->alert_options(1));
    EXPECT_FALSE(options.metrics.isEmpty());
    // The dearer leg is measured against the cheaper one, so the spread is not below 0 and a lower
    // bound of -1 is met as soon as the alert is evaluated.
    const Alert alert = finish(
        api->create_alert(scan.rows.first().identity, 1, 1,
                          {{QStringLiteral("value"), Decimal::from_string(std::string_view("-1"))}}, true, 1, true));
    // The same row, processor and threshold again. The trailing arguments are left at their
    // defaults, and it still counts as a duplicate.
    const auto duplicate = failure<ScreenerApiError>(api->create_alert(
        scan.rows.first().identity, 1, 1, {{QStringLiteral("value"), Decimal::from_string(std::string_view("-1"))}}));
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->code(), QLatin1String(CODE_DUPLICATE));

    AlertEventsWatcher watcher(client());
    // Attached before start(), so no signal can be missed.
    QSignalSpy fired(&watcher, &AlertEventsWatcher::fired);
    finish(api->alerts());  // the alert fires here, before the watcher starts
    watcher.start();
    // The cursor gets its value from the first poll. The event from before the start only sets
    // that position and is not announced, so the count stays 0.
    ASSERT_TRUE(testkit::wait_until([&] { return watcher.cursor().has_value(); }));
    EXPECT_EQ(fired.count(), 0);
    EXPECT_EQ(finish(api->update_alert(alert.id, {.is_active = true})).id, alert.id);  // re-armed: fires again
    // Polls now instead of waiting for the watcher's own timer.
    watcher.tick();
    ASSERT_TRUE(testkit::wait_until([&] { return fired.count() == 1; }));
    // The signal carries a list of events, which the spy holds as a QVariant.
    EXPECT_EQ(qvariant_cast<QList<AlertEvent>>(fired.at(0).at(0)).first().alert_id, alert.id);
    EXPECT_EQ(finish(api->delete_alert(alert.id)), 1);
}

TEST_F(StandinScreener, AWrongTokenIsUnauthorized)
{
    auto stranger = client(QStringLiteral("wrong"));
    const auto refused = failure<ScreenerApiError>(stranger->meta());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status(), 401);
    // The status and the service's own code are both checked, since callers can look at either.
    EXPECT_EQ(refused->code(), QLatin1String(CODE_UNAUTHORIZED));
}

}  // namespace
