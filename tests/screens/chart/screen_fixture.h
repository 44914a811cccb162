/*
 * Builds JSON text for chart replies and stream ticks, and a fixture that runs a visible screen
 * against local servers. Requests made through the client reach the HTTP server, while the address
 * in the settings leads to the WebSocket server. Replies and ticks share one binding id and one
 * minute scale, so a tick can be aimed at a given bar of a reply.
 */
#pragma once

// A chart screen wired to a loopback core service (REST and the chart stream) for the screen's
// tests, with chart replies built from a few numbers.

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"

#include "support/testkit.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace qv::screens::chart::testing {

inline const QUuid SID = QUuid::fromString(QStringLiteral("6f1b6c1e-3a55-4b53-9b35-2d9b9c3f3b11"));
// Repeats the id of SID as text. The two must change together, or chart_requests would look for a
// path that does not belong to this binding.
inline const QString CHART_PATH = QStringLiteral("/strategies/6f1b6c1e-3a55-4b53-9b35-2d9b9c3f3b11/chart");

struct ReplySpec {
    QString axis = QStringLiteral("sell_a");
    int candles = 3;  // closed candles, one a minute from 2024-01-01 00:00 UTC
    // Used for open, high, low and close of every candle in the reply, so all bars are flat and
    // equal.
    QString close = QStringLiteral("0.01");
    bool current = false;  // an open candle after them
    QString lot_base;      // empty: null
    QStringList lots;      // available lots
    bool bands = false;
};

// Minutes count from the same start for replies and ticks, and values past one day carry into the
// date: 1440 is midnight of 2 January.
inline QString iso_min(int minute)
{
    return QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(minute) * 60).toString(Qt::ISODate);
}

inline QByteArray chart_reply(const ReplySpec& spec)
{
    auto candle = [&](int i, bool closed) {
        return QStringLiteral(
                   R"({"ts":"%1","open":"%2","high":"%2","low":"%2","close":"%2","sample_count":1,"closed":%3})")
            .arg(iso_min(i), spec.close, closed ? QStringLiteral("true") : QStringLiteral("false"));
    };
    QStringList candles;
    QStringList bands;
    for (int i = 0; i < spec.candles; ++i) {
        candles << candle(i, true);
        // Made for every candle regardless of spec.bands; the flag decides at the end whether they
        // go into the reply.
        bands
            << QStringLiteral(R"({"ts":"%1","basis":"0","upper":{"2":"0.02"},"lower":{"2":"-0.02"}})").arg(iso_min(i));
    }
    QStringList lots;
    for (const QString& l : spec.lots) {
        lots << u'"' + l + u'"';
    }
    // The arg call with several strings fills all markers in one pass, so text already inserted is
    // not searched for markers again. The open candle gets minute spec.candles, right after the
    // last closed one: 3 when there are three.
    const QString json =
        QStringLiteral(R"({"binding_id":"%1","grid_mode":"manual","axis":"%2","tf":1,"mults":[2],"candles":[%3],)"
                       R"("current":%4,"bands":[%5],"available_lots":[%6],"lot_base":%7})")
            .arg(SID.toString(QUuid::WithoutBraces), spec.axis, candles.join(u','),
                 spec.current ? candle(spec.candles, false) : QStringLiteral("null"),
                 spec.bands ? bands.join(u',') : QString(), lots.join(u','),
                 spec.lot_base.isEmpty() ? QStringLiteral("null") : u'"' + spec.lot_base + u'"');
    return json.toUtf8();
}

// Carries an open candle and no band. A minute equal to the last bar's updates that bar, a later
// one adds a bar. Passing another binding gives a tick that is not for this screen's SID.
inline QString tick_json(int minute, const QString& close, const QUuid& binding = SID)
{
    return QStringLiteral(R"({"type":"chart","data":{"binding_id":"%1","current":{"ts":"%2","open":"%3","high":"%3",)"
                          R"("low":"%3","close":"%3","sample_count":2,"closed":false},"band":null}})")
        .arg(binding.toString(QUuid::WithoutBraces), iso_min(minute), close);
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = std::make_unique<api::CoreApiClient>(http.base(), QString(), 5.0);
        config::DesktopSettings settings;
        settings.api_url = ws.http_base();
        chart = std::make_unique<ChartScreen>(client.get(), settings, QStringLiteral("entry"));
        chart->resize(800, 400);
        chart->show();
        // Replaces the screen's pause with one that notes the length in milliseconds and finishes
        // at once. Tests can check the delays asked for without spending the time.
        chart->wait = [this](std::chrono::milliseconds d) -> async::Task<> {
            waits.append(int(d.count()));
            co_return;
        };
    }

    // The screen has to go while everything it uses still exists. It holds a plain pointer to the
    // client, and its wait function writes to waits, which is declared after chart and would
    // otherwise be destroyed before it.
    void TearDown() override { chart.reset(); }

    QList<testkit::RecordedRequest> chart_requests() const { return http.requests_to(CHART_PATH); }

    testkit::TempUserFolder folder;
    testkit::LoopbackHttpServer http;
    testkit::LoopbackWsServer ws;
    std::unique_ptr<api::CoreApiClient> client;
    std::unique_ptr<ChartScreen> chart;
    QList<int> waits;
};

}  // namespace qv::screens::chart::testing
