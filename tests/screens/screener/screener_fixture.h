/*
 * Builds decimals, times, legs and rows from plain literals through stateless inline functions; a
 * row takes over the legs it is given, and its remaining fields are fixed samples a test can
 * overwrite.
 */
#pragma once

// Small builders of screener records for the presentation tests.

#include "qv_term_desktop/runtime/screener/alert_records.h"
#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace qv::screens::screener::test {

inline wire::Decimal dec(const char* text)
{
    return wire::Decimal::from_string(std::string_view(text));
}

inline std::optional<wire::Decimal> opt(const char* text)
{
    // A null pointer means no value, which differs from opt("0"), a value of zero.
    return text ? std::optional(dec(text)) : std::nullopt;
}

inline QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

inline qv::screener::Leg leg(const char* exchange, const char* ticker, const char* kind = "perp")
{
    qv::screener::Leg l;
    l.exchange = QString::fromLatin1(exchange);
    // Both derived names follow the arguments: "OKX" gives the code okx, and the default kind
    // gives the market type cex_perp.
    l.exchange_code = l.exchange.toLower();
    l.ticker = QString::fromLatin1(ticker);
    l.market_kind = QString::fromLatin1(kind);
    l.market_type = QStringLiteral("cex_") + l.market_kind;
    return l;
}

inline qv::screener::Row row(const char* key, QList<qv::screener::Leg> legs = {})
{
    qv::screener::Row r;
    r.key = QString::fromLatin1(key);
    r.mode = QStringLiteral("price_spread");
    r.processor.id = 1;
    r.processor.name = QStringLiteral("CEX Perp / CEX Perp");
    r.base_asset = QStringLiteral("BTC");
    r.legs = std::move(legs);
    return r;
}

}  // namespace qv::screens::screener::test
