/*
 * Builds the text for a leg on a market its exchange does not offer, with the market named where
 * it is known.
 */
#include "qv_term_desktop/runtime/trading/market_access.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QVariantMap>

namespace qv::trading {

QString ticker_code(const QString& code)
{
    return code.toUpper();
}

QString market_title(const QString& market)
{
    return market == u"spot" ? t(u"market.spot_title") : t(u"market.perp_title");
}

QString unavailable_text(const QString& code, const QString& market)
{
    // market_title calls anything but "spot" perpetual, so an unknown market must not reach it and
    // gets the text without a market name.
    if (market == u"perp" || market == u"spot") {
        return t(u"market.unavailable_named", QVariantMap{{"market", market_title(market)}, {"ex", ticker_code(code)}});
    }
    return t(u"market.unavailable", QVariantMap{{"ex", ticker_code(code)}});
}

}  // namespace qv::trading
