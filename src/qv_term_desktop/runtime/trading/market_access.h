#pragma once

// Whether an exchange offers a market at all, and the text for a leg on a market it does not.

#include <QList>
#include <QString>

namespace qv::trading {

// The code in upper case ("" for none).
QString ticker_code(const QString& code);

// False only when a code and the market "perp" or "spot" are given and the exchange listed
// under exactly that code does not offer that market; an unlisted exchange counts as tradable.
// `Exchange` is any record with `code`, `perp` and `spot` (ExchangeView).
template <class Exchange>
bool is_tradable(const QList<Exchange>& exchanges, const QString& code, const QString& market)
{
    const bool spot = market == u"spot";
    if (code.isEmpty() || (!spot && market != u"perp")) {
        return true;
    }
    for (const Exchange& exchange : exchanges) {
        if (exchange.code == code) {
            return spot ? bool(exchange.spot) : bool(exchange.perp);
        }
    }
    return true;
}

// "Spot" for "spot", "Perpetual" for anything else.
QString market_title(const QString& market);
// The text shown for a leg on a market the exchange does not offer.
QString unavailable_text(const QString& code, const QString& market);

}  // namespace qv::trading
