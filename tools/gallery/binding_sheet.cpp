/*
 * Fills a binding's detail screen with fixed sample data so that it can be drawn without a service
 * behind it. Small helpers turn short texts and numbers into the contract structures, and
 * binding_screen_sheet() hands these to the screen in stages: the binding with its position first,
 * then a candle series for each of the two charts, and last a live frame with levels and mid
 * prices. The position and the frame repeat the id of the binding, which ties them to what the
 * screen already shows.
 */
#include "binding_sheet.h"

#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"

#include <QDateTime>

#include <cstdlib>

namespace qv::gallery {

namespace {

using Decimal = wire::Decimal;

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// A wandering spread around `base` (in units of 0.00001) as closed one-minute candles.
contracts::ChartView spread_view(const QString& axis, long long base)
{
    contracts::ChartView view;
    view.axis = axis;
    view.available_lots = {dec("0.01"), dec("0.05")};
    view.lot_base = dec("0.01");
    // The start time is fixed and in UTC, so the time axis doesn't depend on when or where the
    // gallery runs.
    const QDateTime t0(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
    long long level = base;
    for (int i = 0; i < 160; ++i) {
        const long long open = level;
        // The step (i * 41) % 13 - 6 runs from -6 to 6 and looks random, yet repeats on every run.
        // From base 480 the first candle closes at 474 and the second at 470. Thirteen steps add
        // up to zero, so the level stays between base - 12 and base however many candles are made.
        level += ((i * 41) % 13) - 6;
        contracts::SpreadCandleView c;
        c.ts = t0.addSecs(i * 60);
        auto at = [](long long v) {
            // from_parts() takes the sign apart from the digits, hence the absolute value. With
            // exponent -5, 474 becomes 0.00474.
            return Decimal::from_parts(v < 0, static_cast<unsigned long long>(std::llabs(v)), -5);
        };
        c.open = at(open);
        c.close = at(level);
        // The wicks are measured from the outer ends of the body, so high is never below open or
        // close and low is never above them.
        c.high = at(std::max(open, level) + (i % 4));
        c.low = at(std::min(open, level) - (i % 3));
        c.sample_count = 4;
        view.candles.append(c);
    }
    return view;
}

contracts::BindingLeg leg(const char* exchange)
{
    contracts::BindingLeg l;
    l.exchange = QString::fromLatin1(exchange);
    l.symbol = QStringLiteral("BTCUSDT");
    l.quote = QStringLiteral("USDT");
    return l;
}

contracts::LevelFillView fill(std::int64_t idx, const char* side, const char* gross, bool armed)
{
    contracts::LevelFillView f;
    f.idx = idx;
    f.side = wire::OpenEnum<contracts::FillSide>::from_text(QString::fromLatin1(side));
    f.polarity = contracts::FillPolarity::a_short_b_long;
    f.lot_base = dec("0.01");
    f.filled_base = dec("0");
    f.spread_gross = dec(gross);
    // The net spread is the gross one less a flat 0.0008: a gross of 0.0045 gives 0.0037.
    f.spread_net = dec(gross) - dec("0.0008");
    f.armed = armed;
    return f;
}

}  // namespace

std::unique_ptr<QWidget> binding_screen_sheet()
{
    config::DesktopSettings settings;
    auto screen = std::make_unique<screens::binding::StrategyDetailView>(nullptr, settings);
    screen->resize(1400, 900);
    screen->show();

    contracts::BindingDetail detail;
    detail.id = QUuid::fromString(QStringLiteral("6f1b6c1e-3a55-4b53-9b35-2d9b9c3f3b11"));
    detail.name = QStringLiteral("BTC Binance / Bybit");
    detail.collecting = true;
    detail.leg_a = leg("binance");
    detail.leg_b = leg("bybit");
    detail.min_order_base_a = dec("0.001");
    detail.min_order_base_b = dec("0.001");
    detail.available_lots = {dec("0.01"), dec("0.05")};

    contracts::PairLegView a;
    a.leg = contracts::LegName::A;
    a.exchange = QStringLiteral("binance");
    a.asset = QStringLiteral("BTCUSDT");
    a.quote = QStringLiteral("USDT");
    a.side = contracts::PositionSide::short_;
    a.entry_volume_base = dec("0.02");
    a.current_volume_base = dec("0.02");
    a.entry_avg_price = dec("64210.5");
    // Leg B starts as a copy of leg A, so asset, quote and volumes match; what has to differ is
    // set right after.
    contracts::PairLegView b = a;
    b.leg = contracts::LegName::B;
    b.exchange = QStringLiteral("bybit");
    b.side = contracts::PositionSide::long_;
    b.entry_avg_price = dec("64140.2");
    contracts::BindingPairBlock block;
    block.leg_a = a;
    block.leg_b = b;
    block.entry_spread_pct = dec("0.52");
    contracts::BindingPositionView view;
    view.binding_id = detail.id;
    view.blocks = {block};
    screen->show_detail(detail, view);

    // The charts are found by type and object name. findChild() gives null when nothing matches,
    // so both names must stay equal to the ones the screen gives its charts.
    screen->findChild<screens::chart::ChartScreen*>(QStringLiteral("entry_chart"))
        ->show_view(spread_view(QStringLiteral("sell_a"), 480));
    screen->findChild<screens::chart::ChartScreen*>(QStringLiteral("exit_chart"))
        ->show_view(spread_view(QStringLiteral("buy_a"), 120));

    api::MergedBinding frame;
    frame.binding_id = detail.id;
    frame.collecting = true;
    frame.level_fills = {fill(0, "entry", "0.0045", true), fill(1, "entry", "0.0060", false),
                         fill(2, "exit", "0.0012", true)};
    frame.mid_a = dec("64210.5");
    frame.mid_b = dec("64190.1");
    screen->apply_frame(frame);
    return screen;
}

}  // namespace qv::gallery
