/*
 * Builds the pair blocks and UTC times that the share tests feed to poster_data(). A closed deal
 * is the open one plus a closing time, so a figure changed in the open deal reaches both. Each
 * call returns a fresh value that a test may alter freely.
 */
#pragma once

// Pair blocks as the state frame brings them, for the share poster's tests.

#include "qv_term_contracts/views.h"

#include <QDateTime>
#include <QString>

namespace share_fixture {

using qv::wire::Decimal;

inline QDateTime utc(const char* iso)
{
    QDateTime at = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    // Relabels the clock time without converting it, so pass UTC times only: "+03:00" would lose
    // its shift.
    at.setTimeSpec(Qt::UTC);
    return at;
}

inline qv::contracts::PairLegView leg(const char* exchange, qv::contracts::PositionSide side, const char* quote,
                                      qv::contracts::MarketType market = qv::contracts::MarketType::perp)
{
    qv::contracts::PairLegView out;
    out.exchange = QString::fromLatin1(exchange);
    out.asset = QStringLiteral("btc");
    out.base = QStringLiteral("btc");
    out.quote = QString::fromLatin1(quote);
    out.side = side;
    out.market = market;
    return out;
}

// An open convergence deal on two USDT perpetuals: +12.5 % on a margin of 200 USD.
inline qv::contracts::BindingPairBlock open_block()
{
    qv::contracts::BindingPairBlock block;
    block.leg_a = leg("bybit", qv::contracts::PositionSide::short_, "USDT");
    block.leg_b = leg("okx", qv::contracts::PositionSide::long_, "USDT");
    block.arb_direction = qv::contracts::ArbDirection::convergence;
    block.entry_spread_pct = Decimal::from_string("0.85");
    block.exit_spread_pct = Decimal::from_string("0.10");
    block.opened_at = utc("2025-01-30T10:00:00Z");
    // 25 / 200 = 0.125, so the total, margin and ROI agree; change them together.
    block.total_usd = Decimal::from_string("25");
    block.margin_usd = Decimal::from_string("200");
    block.roi_pct = Decimal::from_string("12.5");
    return block;
}

inline qv::contracts::BindingPairBlock closed_block()
{
    qv::contracts::BindingPairBlock block = open_block();
    // 28 h 5 min after the opening, which the duration test counts on.
    block.closed_at = utc("2025-01-31T14:05:00Z");
    return block;
}

}  // namespace share_fixture
