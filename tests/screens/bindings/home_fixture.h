/*
 * Short builders for the binding-list tests, which turn literals into decimals, UTC times, legs,
 * bindings and spread ranges.
 */
#pragma once

#include "qv_term_desktop/screens/bindings/home_list_cells.h"

#include <QUuid>

namespace qv::screens::bindings::test {

inline Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// A null pointer gives an empty optional, while "0" gives a real zero; the tests rely on that
// difference.
inline OptDecimal opt(const char* text)
{
    return text ? OptDecimal(dec(text)) : std::nullopt;
}

inline QDateTime utc(const char* iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    // The text carries no offset, so Qt reads it as local time. This relabels the same clock
    // reading as UTC without shifting it.
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Spaces and letter case are kept as given.
inline BindingLeg leg(const char* exchange, const char* symbol,
                      contracts::MarketType market = contracts::MarketType::perp)
{
    BindingLeg l;
    l.exchange = QString::fromLatin1(exchange);
    l.symbol = QString::fromLatin1(symbol);
    l.market = market;
    return l;
}

// A binding with a fixed id derived from its name, both legs perp.
inline BindingListView binding(const char* name)
{
    BindingListView v;
    v.name = QString::fromUtf8(name);
    v.id = QUuid::createUuidV5(QUuid(), v.name);
    v.leg_a = leg("binance", "BTCUSDT");
    v.leg_b = leg("bybit", "BTCUSDT");
    return v;
}

inline SpreadRangeView range(const char* entry, const char* exit, const char* conv_entry = nullptr,
                             const char* conv_exit = nullptr)
{
    SpreadRangeView r;
    r.entry_line = dec(entry);
    r.exit_line = dec(exit);
    r.conv_entry_line = opt(conv_entry);
    r.conv_exit_line = opt(conv_exit);
    return r;
}

}  // namespace qv::screens::bindings::test
