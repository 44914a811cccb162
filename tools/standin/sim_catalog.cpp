/*
 * Builds a made-up market of exchanges, assets and instruments from a seed and answers lookups and
 * views on it. The constructor fills the three lists and the other methods only read them. An
 * instrument stores the positions of its exchange and asset, and its own position is the index
 * that find_instrument() returns and tick(), step() and instrument_view() take. fixed() and
 * scaled() make the decimals for fees and increments.
 */
#include "sim_catalog.h"

#include "sim_random.h"

#include "qv_term_contracts/symbols.h"

#include <cmath>

namespace qv::standin {

using contracts::MarketType;

// Rounds to `places` decimals, halves away from zero: 0.00055 at 6 places becomes 550 with
// exponent -6. Infinite and NaN values become 0.
wire::Decimal fixed(double value, int places)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    const double scaled_value = std::llround(std::fabs(value) * std::pow(10.0, places));
    // The sign is set only when digits remain, so -0.0000001 at 6 places gives plain 0 and not a
    // negative zero.
    return wire::Decimal::from_parts(value < 0 && scaled_value != 0, static_cast<unsigned long long>(scaled_value),
                                     -places);
}

// The value is count times ten to the power exp: a count of 1 with exponent -2 is 0.01.
wire::Decimal scaled(std::int64_t count, int exp)
{
    return wire::Decimal::from_parts(count < 0, static_cast<unsigned long long>(count < 0 ? -count : count), exp);
}

namespace {

// Only the first branch spells spot and perp differently; elsewhere both share one symbol, so a
// lookup has to compare the market as well.
QString symbol_for(const QString& exchange, const QString& base, MarketType market)
{
    if (exchange == u"okx") {
        return market == MarketType::perp ? base + QStringLiteral("-USDT-SWAP") : base + QStringLiteral("-USDT");
    }
    if (exchange == u"gate") {
        return base + QStringLiteral("_USDT");
    }
    return base + QStringLiteral("USDT");
}

}  // namespace

Catalog::Catalog(std::uint64_t seed)
{
    exchanges_ = {
        {QStringLiteral("binance"), QStringLiteral("Binance"), true, false, false, 0.0005, 0.0002},
        {QStringLiteral("bybit"), QStringLiteral("Bybit"), true, false, true, 0.00055, 0.0002},
        {QStringLiteral("okx"), QStringLiteral("OKX"), false, true, false, 0.0005, 0.0002},
        {QStringLiteral("gate"), QStringLiteral("Gate"), false, false, false, 0.0005, 0.00015},
        {QStringLiteral("bitget"), QStringLiteral("Bitget"), false, true, false, 0.0006, 0.0002},
    };
    assets_ = {
        {QStringLiteral("BTC"), 97000.0, -1, -3, 0.030, 250000}, {QStringLiteral("ETH"), 3400.0, -2, -2, 0.038, 150000},
        {QStringLiteral("SOL"), 190.0, -2, -1, 0.050, 60000},    {QStringLiteral("XRP"), 2.2, -4, 0, 0.055, 40000},
        {QStringLiteral("DOGE"), 0.32, -5, 0, 0.060, 30000},     {QStringLiteral("LINK"), 23.0, -3, -1, 0.055, 20000},
        {QStringLiteral("AVAX"), 38.0, -3, -1, 0.058, 20000},    {QStringLiteral("TON"), 5.6, -4, -1, 0.045, 15000},
    };
    // All draws come from this one generator in loop order, so the same seed gives the same
    // catalog. An added, removed or moved draw changes the ids and numbers drawn after it.
    Rng rng(hash_of(seed, 0xca7a10));
    for (int a = 0; a < int(assets_.size()); ++a) {
        for (int e = 0; e < int(exchanges_.size()); ++e) {
            // The smaller coins are not listed everywhere.
            if (a >= 5 && (a + e) % 3 == 0) {
                // For a = 5 the sum is divisible by 3 at e = 1 and e = 4, so that asset is missing
                // on those two exchanges.
                continue;
            }
            InstrumentDef inst;
            inst.id = rng.uuid();
            inst.exchange = e;
            inst.asset = a;
            inst.market = MarketType::perp;
            inst.symbol = symbol_for(exchanges_[std::size_t(e)].code, assets_[std::size_t(a)].base, MarketType::perp);
            inst.basis = rng.uniform(-0.0025, 0.0025);
            inst.half_spread = rng.uniform(0.00002, 0.00012) * (a >= 3 ? 2.0 : 1.0);
            // The assets from position 5 on have a 4-hour funding interval on exchanges at odd
            // positions; all other perps have 8.
            inst.funding_h = (a >= 5 && e % 2 == 1) ? 4 : 8;
            inst.funding_base = rng.uniform(-0.00005, 0.00025);
            instruments_.push_back(inst);
            if (exchanges_[std::size_t(e)].spot && a < 5) {
                // Copied from the perp, so both share exchange, asset and half spread. The id and
                // basis are drawn anew, and funding is zeroed because spot has none.
                InstrumentDef spot = inst;
                spot.id = rng.uuid();
                spot.market = MarketType::spot;
                spot.symbol =
                    symbol_for(exchanges_[std::size_t(e)].code, assets_[std::size_t(a)].base, MarketType::spot);
                spot.basis = rng.uniform(-0.003, 0.0005);
                spot.funding_h = 0;
                spot.funding_base = 0;
                instruments_.push_back(spot);
            }
        }
    }
}

// Returns -1 for an unknown id; check for it before using the result as an index.
int Catalog::find_instrument(const QUuid& id) const
{
    for (int i = 0; i < int(instruments_.size()); ++i) {
        if (instruments_[std::size_t(i)].id == id) {
            return i;
        }
    }
    return -1;
}

// Only the stored symbol is brought to canonical form here, so the caller has to pass
// `canonical_symbol` in that form already.
int Catalog::find_instrument(const QString& exchange, const QString& canonical_symbol, MarketType market) const
{
    for (int i = 0; i < int(instruments_.size()); ++i) {
        const auto& inst = instruments_[std::size_t(i)];
        if (inst.market == market && exchanges_[std::size_t(inst.exchange)].code == exchange &&
            contracts::canonical(inst.symbol) == canonical_symbol) {
            return i;
        }
    }
    return -1;
}

int Catalog::find_exchange(const QString& code) const
{
    for (int e = 0; e < int(exchanges_.size()); ++e) {
        if (exchanges_[std::size_t(e)].code == code) {
            return e;
        }
    }
    return -1;
}

wire::Decimal Catalog::tick(int index) const
{
    return scaled(1, asset_of(index).tick_exp);
}

wire::Decimal Catalog::step(int index) const
{
    return scaled(1, asset_of(index).step_exp);
}

contracts::ExchangeView Catalog::exchange_view(int exchange) const
{
    const ExchangeDef& def = exchanges_.at(std::size_t(exchange));
    contracts::ExchangeView view;
    view.code = def.code;
    view.name = def.name;
    view.enabled = true;
    view.perp = true;
    view.spot = def.spot;
    // Six places keep the fees in the table exact: 0.00015 becomes 150 with exponent -6.
    view.maker_fee_perp = fixed(def.maker_fee, 6);
    view.taker_fee_perp = fixed(def.taker_fee, 6);
    view.account_fields.append({QStringLiteral("api_key"), QStringLiteral("API key"), false});
    view.account_fields.append({QStringLiteral("api_secret"), QStringLiteral("API secret"), true});
    if (def.needs_passphrase) {
        view.account_fields.append({QStringLiteral("passphrase"), QStringLiteral("Passphrase"), true});
    }
    view.requires_unified_account = def.unified;
    view.perp_quotes = {QStringLiteral("USDT")};
    return view;
}

contracts::InstrumentView Catalog::instrument_view(int index) const
{
    const InstrumentDef& inst = instrument(index);
    contracts::InstrumentView view;
    view.id = inst.id;
    view.exchange = exchange_of(index).code;
    view.symbol = inst.symbol;
    view.market = inst.market;
    view.base = asset_of(index).base;
    view.quote = QStringLiteral("USDT");
    view.base_multiplier = wire::Decimal(1);
    return view;
}

}  // namespace qv::standin
