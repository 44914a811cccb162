#pragma once

// What the stand-in's market is made of: its exchanges and their instruments, each with the
// price scale, lot step, book depth and funding clock of a real venue of its kind. The catalogue
// is fixed; only the ids are drawn from the seed.

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace qv::standin {

struct ExchangeDef {
    QString code;
    QString name;
    bool spot = false;              // also lists spot markets
    bool needs_passphrase = false;  // its keys come with a passphrase
    bool unified = false;           // trades from a unified account only
    double taker_fee = 0.0005;
    double maker_fee = 0.0002;
};

struct AssetDef {
    QString base;
    double price = 1.0;  // a typical price in USDT
    int tick_exp = -2;   // tick = 10^tick_exp
    int step_exp = -2;   // lot step = 10^step_exp
    double daily_vol = 0.03;
    double depth_usd = 40000;  // quoted value of one book level
};

struct InstrumentDef {
    QUuid id;
    int exchange = 0;  // index into exchanges
    int asset = 0;     // index into assets
    QString symbol;
    contracts::MarketType market = contracts::MarketType::perp;
    double basis = 0.0;        // this venue's lasting premium over the fair price (fraction)
    double half_spread = 0.0;  // half the quoted spread (fraction)
    int funding_h = 8;         // hours between fundings (perpetuals)
    double funding_base = 0.0001;

    bool perp() const { return market == contracts::MarketType::perp; }
};

class Catalog {
public:
    explicit Catalog(std::uint64_t seed);

    const std::vector<ExchangeDef>& exchanges() const { return exchanges_; }
    const std::vector<AssetDef>& assets() const { return assets_; }
    const std::vector<InstrumentDef>& instruments() const { return instruments_; }

    const InstrumentDef& instrument(int index) const { return instruments_.at(std::size_t(index)); }
    const AssetDef& asset_of(int index) const { return assets_.at(std::size_t(instrument(index).asset)); }
    const ExchangeDef& exchange_of(int index) const { return exchanges_.at(std::size_t(instrument(index).exchange)); }
    // -1 when unknown.
    int find_instrument(const QUuid& id) const;
    int find_instrument(const QString& exchange, const QString& canonical_symbol, contracts::MarketType market) const;
    int find_exchange(const QString& code) const;

    wire::Decimal tick(int index) const;
    wire::Decimal step(int index) const;

    contracts::ExchangeView exchange_view(int exchange) const;
    contracts::InstrumentView instrument_view(int index) const;

private:
    std::vector<ExchangeDef> exchanges_;
    std::vector<AssetDef> assets_;
    std::vector<InstrumentDef> instruments_;
};

// A decimal of `places` digits after the point, rounded half away from zero.
wire::Decimal fixed(double value, int places);
// A value of whole steps: count × 10^exp.
wire::Decimal scaled(std::int64_t count, int exp);

}  // namespace qv::standin
