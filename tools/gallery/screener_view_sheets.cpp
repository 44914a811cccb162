/*
 * Builds the screener tab as a detached widget holding seven invented price-spread results. The
 * sheet function constructs the view, fills a scan result by hand through row and leg, and passes
 * it straight to show_result, so the rows need no reply from a service. One UTC instant is read
 * once and handed down to every row and leg, which keeps their ages and countdowns consistent with
 * each other.
 */
#include "screener_view_sheets.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/screens/screener/screener_view.h"

#include <QDir>
#include <QTemporaryDir>

namespace qv::gallery {

namespace {

namespace sc = screens::screener;
using wire::Decimal;

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// The sheet is only drawn: the service's address leads nowhere on this machine.
api::CoreApiClient& nowhere()
{
    static api::CoreApiClient client(QStringLiteral("http://127.0.0.1:9"), {}, 1.0);
    return client;
}

// Derives the lookup names from the display ones: "Bybit" with "AS1USDT" gives the code "bybit"
// and the chart ticker "BYBIT:AS1USDT.P". Times are offsets from now, so the next funding lies
// 7717 seconds ahead, that is 2 h 8 min 37 s.
qv::screener::Leg leg(const char* exchange, const char* ticker, const char* price, const char* role,
                      const QDateTime& now)
{
    qv::screener::Leg l;
    l.exchange = QString::fromLatin1(exchange);
    l.exchange_code = l.exchange.toLower();
    l.market_type = QStringLiteral("cex_perp");
    l.ticker = QString::fromLatin1(ticker);
    l.tv_ticker = l.exchange.toUpper() + QLatin1Char(':') + l.ticker + QStringLiteral(".P");
    l.rank_role = QString::fromLatin1(role);
    l.last_price = dec(price);
    l.volume_24h_usd = dec("18250000");
    qv::screener::LegFunding f;
    f.rate = dec("0.0100");
    f.rate_8h = dec("0.0100");
    f.period_hours = 8;
    f.next_at = now.addSecs(2 * 3600 + 517);
    l.funding = f;
    l.updated_at = now.addSecs(-12);
    l.related_options = {{QStringLiteral("cex_perp"), 11, std::nullopt, std::nullopt}};
    return l;
}

qv::screener::Row row(int i, const char* spread, const QDateTime& now)
{
    qv::screener::Row r;
    const QByteArray asset = QByteArray("AS") + QByteArray::number(i);
    r.key = QString::number(i);
    r.mode = QStringLiteral("price_spread");
    r.processor.id = 11;
    r.processor.name = QStringLiteral("CEX Perp / CEX Perp");
    r.base_asset = QString::fromLatin1(asset);
    r.legs = {leg("Bybit", (asset + "USDT").constData(), "1.2450", "max_rate", now),
              leg("OKX", (asset + "USDT").constData(), "1.2391", "min_rate", now)};
    r.metrics.spread_last_pct = dec(spread);
    r.metrics.spread_bid_ask_pct = dec("0.31");
    r.metrics.funding_diff_8h = dec("-0.0025");
    r.metrics.lifetime_minutes = dec("95");
    r.binding_code = QStringLiteral("BYBIT:%1USDT/OKX:%1USDT").arg(r.base_asset);
    // The formula reads legs by index, so both legs must be in place first, numerator before
    // denominator.
    r.tv_formula = r.legs[0].tv_ticker + QLatin1Char('/') + r.legs[1].tv_ticker;
    r.favorite = i == 2;
    return r;
}

}  // namespace

std::unique_ptr<QWidget> screener_tab_sheet()
{
    // Static, so the directory holding the view's state file still exists after this function has
    // returned the widget.
    static QTemporaryDir dir;
    auto view = std::make_unique<sc::ScreenerView>(
        nowhere(), nullptr, nullptr, config::JsonStore(QDir(dir.path()).filePath(QStringLiteral("view_state.json"))),
        QStringLiteral("t1"));
    view->resize(1500, 720);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qv::screener::ScanResult result;
    result.mode = QStringLiteral("price_spread");
    result.computed_at = now;
    // Positive, zero and negative spreads in no sorted order. The loop bound below repeats the
    // length of this array, so the two must change together.
    const char* spreads[] = {"0.48", "0.36", "0.21", "0", "-0.12", "0.95", "0.07"};
    for (int i = 0; i < 7; ++i) result.rows.append(row(i + 1, spreads[i], now));
    view->show_result(result);
    return view;
}

}  // namespace qv::gallery
