/*
 * Checks the funding history twice: first as plain text rows made from a parsed result, then in
 * the dialog that fetches one history per leg from a loopback server. The dialog sends nothing
 * until load() is called, and each leg then ends in its own state, either a note or a filled
 * table. The last part closes the dialog during a load, so the pending task has to outlive its
 * window.
 */
#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/common/funding_history.h"
#include "support/event_pump.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QPointer>
#include <QTableView>

namespace qv::screens::common {
namespace {

using testkit::HttpResponse;

// Aims the client at the loopback server, so the tests need no network.
std::shared_ptr<screener::ScreenerApiClient> client_of(const testkit::LoopbackHttpServer& server)
{
    return std::make_shared<screener::ScreenerApiClient>(
        screener::ScreenerApiOptions{server.base(), QStringLiteral("tok"), std::chrono::seconds(2)},
        [] { return QStringLiteral("en"); });
}

QString cell(QTableView* table, int row, int col)
{
    return table->model()->index(row, col).data().toString();
}

TEST(FundingHistory, RowsShowTimeRateAndPeriodWithTheCurrentOneFirst)
{
    // The offset is in minutes: 180 moves 13:00 UTC to 16:00. It is state shared by the process,
    // so it is reset right after the rows are built, before a fatal check could leave the test
    // early.
    text::set_user_timezone(180);
    screener::HistoryResult result;
    // The first episode is marked as current because of its position, even when it has no time to
    // show.
    screener::HistoryEpisode first;  // no time at all
    first.funding_rate = wire::Decimal::from_string(std::string_view("0.01"));
    first.period_hours = wire::Decimal::from_string(std::string_view("8.0"));
    screener::HistoryEpisode second;
    second.funding_next = QDateTime(QDate(2026, 3, 5), QTime(13, 0), Qt::UTC);
    second.funding_rate = wire::Decimal::from_string(std::string_view("-0.00025"));  // a tie, to the even digit
    // Guards the trimming of zeros: 8.0 becomes 8, but the zero of 80 is part of the number and
    // stays.
    second.period_hours = wire::Decimal::from_string(std::string_view("80"));
    screener::HistoryEpisode third;
    // Also a tie, this time rounding up: 0.00015 goes to 0.0002 because 2 is even, while -0.00025
    // above goes to -0.0002.
    third.funding_rate = wire::Decimal::from_string(std::string_view("0.00015"));
    result.episodes = {first, second, third};
    const auto rows = history_rows(result);
    text::set_user_timezone(std::nullopt);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][0], QStringLiteral("— · current"));
    EXPECT_EQ(rows[0][1], QStringLiteral("+0.0100"));
    EXPECT_EQ(rows[0][2], QStringLiteral("8"));
    EXPECT_EQ(rows[1][0], QStringLiteral("05.03 16:00"));  // in the account's offset
    EXPECT_EQ(rows[1][1], QStringLiteral("-0.0002"));
    EXPECT_EQ(rows[1][2], QStringLiteral("80"));
    EXPECT_EQ(rows[2][1], QStringLiteral("+0.0002"));
    EXPECT_EQ(rows[2][2], QStringLiteral("—"));
}

TEST(FundingHistory, EachLegLoadsOnItsOwnAndShowsItsFailureEmptinessOrTable)
{
    testkit::LoopbackHttpServer server;
    // The exchange id picks the outcome: 1 fails with a message, 2 succeeds with no episodes, 3
    // returns two episodes, the second without time or period.
    server.route("GET", "/screener/history", [](const testkit::RecordedRequest& request) {
        const QString id = request.query_value(QStringLiteral("exchange_id"));
        if (id == u"1") return HttpResponse::json(R"({"detail": "closed for now"})", 503);
        if (id == u"2") return HttpResponse::json(R"({"exchange_id": 2, "ticker": "B", "episodes": []})");
        return HttpResponse::json(R"({"exchange_id": 3, "ticker": "C", "episodes": [
            {"funding_next": "2026-03-05T16:00:00Z", "funding_rate": 0.01, "period_hours": 8.0},
            {"funding_rate": -0.02}]})");
    });
    const QList<screener::ScreenerLeg> legs = {{1, QStringLiteral("Binance"), QStringLiteral("A")},
                                               {2, QStringLiteral("Bybit"), QStringLiteral("B")},
                                               {3, QStringLiteral("OKX"), QStringLiteral("C")}};
    // The dialog deletes itself after closing. QPointer turns null at that moment, which is what
    // the end of the test waits for.
    QPointer<FundingHistoryDialog> dialog = new FundingHistoryDialog(client_of(server), legs);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Funding history · Binance:A / Bybit:B / OKX:C"));
    // Three leg columns have two gaps between them, plus the padding on both sides.
    EXPECT_EQ(dialog->width(), 3 * HISTORY_COL_W + 2 * HISTORY_GAP + 2 * chrome::BODY_PAD);
    EXPECT_EQ(dialog->height(), HISTORY_MIN_H);
    EXPECT_EQ(dialog->note(0)->text(), QStringLiteral("Loading…"));
    EXPECT_EQ(server.requests().size(), 0);  // nothing before load

    // A child of a hidden window is never visible, so the dialog must be shown for the later check
    // of the hidden note to mean anything.
    dialog->show();
    task_test::finish(dialog->load());
    // The server's own detail text reaches the note, and the failure doesn't stop the other two
    // legs.
    EXPECT_EQ(dialog->note(0)->text(), QStringLiteral("Screener: closed for now"));
    EXPECT_EQ(dialog->table(0)->model()->rowCount(), 0);
    EXPECT_EQ(dialog->note(1)->text(), QStringLiteral("No history yet"));
    EXPECT_FALSE(dialog->note(2)->isVisible());
    ASSERT_EQ(dialog->table(2)->model()->rowCount(), 2);
    EXPECT_EQ(cell(dialog->table(2), 0, 1), QStringLiteral("+0.0100"));
    // No time and not the first row, so a bare dash without the current mark.
    EXPECT_EQ(cell(dialog->table(2), 1, 0), QStringLiteral("—"));
    EXPECT_EQ(cell(dialog->table(2), 1, 2), QStringLiteral("—"));

    // Closed, the dialog goes; an answer still on its way is dropped.
    server.route("GET", "/screener/history", HttpResponse::json(R"({"exchange_id": 3, "ticker": "C"})").delayed(200));
    auto late = dialog->load();
    dialog->close();
    // Deletion needs a running event loop, hence the wait instead of a direct check.
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.isNull(); }));
    // The load still has to finish once its dialog is gone.
    task_test::finish(std::move(late));
}

}  // namespace
}  // namespace qv::screens::common
