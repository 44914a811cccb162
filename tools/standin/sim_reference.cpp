// Exchange connections, instruments and the service's reference data.

#include "sim_keys.h"
#include "sim_world_internal.h"

#include "qv_term_contracts/symbols.h"

#include <algorithm>

namespace qv::standin {

using namespace qv::contracts;

namespace {

QString text(std::string_view code)
{
    return QString::fromLatin1(code.data(), qsizetype(code.size()));
}

}  // namespace

QList<AccountView> World::accounts() const
{
    return QList<AccountView>(accounts_.begin(), accounts_.end());
}

// Both checks come before any draw from the generator, so a refused request leaves the ids and
// numbers of later connections unchanged.
AccountView World::create_account(const AccountCreateInput& input, std::optional<QString> signer)
{
    if (catalog_.find_exchange(input.exchange) < 0) {
        refuse(400, EXCHANGE_UNKNOWN, "unknown exchange", {{QStringLiteral("exchange"), input.exchange}});
    }
    // The terminal confirms the terms; the key's lack of a withdrawal right is the test's to judge.
    if (!input.terms_accepted) {
        refuse(400, CONSENTS_REQUIRED, "consents required");
    }
    AccountView account;
    account.id = rng_.uuid();
    account.exchange = input.exchange;
    account.uid = QString::number(rng_.between(10000000, 99999999));
    account.label = input.label;
    // Records only that a credential came; neither the envelope nor the key itself is copied into
    // the account.
    account.has_credential = input.envelope.has_value() || input.api_key.has_value();
    // The reference is drawn at random and is not derived from the key.
    account.key_ref = QStringLiteral("kr-") + input.exchange + u'-' + QString::number(rng_.between(1000, 9999));
    account.maker_fee_perp = input.maker_fee_perp;
    account.taker_fee_perp = input.taker_fee_perp;
    account.maker_fee_spot = input.maker_fee_spot;
    account.taker_fee_spot = input.taker_fee_spot;
    account.signer = std::move(signer);
    accounts_.push_back(account);
    return account;
}

// Replaces the label and all four fees together with what the input holds, so a caller must send
// the values it wants to keep. The id, exchange, uid, key reference and signer stay as they were.
AccountView World::update_account(const QUuid& id, const AccountUpdateInput& input)
{
    for (AccountView& account : accounts_) {
        if (account.id == id) {
            account.label = input.label;
            account.maker_fee_perp = input.maker_fee_perp;
            account.taker_fee_perp = input.taker_fee_perp;
            account.maker_fee_spot = input.maker_fee_spot;
            account.taker_fee_spot = input.taker_fee_spot;
            return account;
        }
    }
    // Reached only when no account matched. refuse has to leave by throwing, as there is no
    // account to return after it.
    refuse(404, ACCOUNT_NOT_FOUND, "account not found",
           {{QStringLiteral("account_id"), id.toString(QUuid::WithoutBraces)}});
}

// Refuses while a binding that is not archived uses the account on either leg; archived bindings
// do not block it and keep the id of the removed account.
void World::delete_account(const QUuid& id)
{
    const auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const AccountView& a) { return a.id == id; });
    if (it == accounts_.end()) {
        refuse(404, ACCOUNT_NOT_FOUND, "account not found",
               {{QStringLiteral("account_id"), id.toString(QUuid::WithoutBraces)}});
    }
    // Names are gathered over all bindings before refusing, so the caller learns every one that
    // stands in the way, not just the first.
    ParamList names;
    for (const auto& b : bindings_) {
        if (!b->archived && (b->account[0] == id || b->account[1] == id)) {
            names.emplace_back(b->name);
        }
    }
    if (!names.empty()) {
        refuse(400, ACCOUNT_HAS_ACTIVE_BINDINGS, "account has active bindings", {{QStringLiteral("names"), names}});
    }
    accounts_.erase(it);
}

// An unknown exchange comes back as a result with a code, where create_account refuses the
// request. Nothing is stored, so a test needs no existing account.
AccountTestResult World::test_account(const AccountTestInput& input) const
{
    AccountTestResult result;
    if (catalog_.find_exchange(input.exchange) < 0) {
        result.detail = QStringLiteral("unknown exchange");
        result.code = text(EXCHANGE_UNKNOWN);
        result.params = {{QStringLiteral("exchange"), wire::Json(input.exchange.toStdString())}};
        return result;
    }
    return judge_key(input);
}

// Every known account reports hedge mode, whatever judge_key said about its key; only an unknown
// id is refused.
AccountPositionMode World::position_mode(const QUuid& id) const
{
    if (std::none_of(accounts_.begin(), accounts_.end(), [&](const AccountView& a) { return a.id == id; })) {
        refuse(404, ACCOUNT_NOT_FOUND, "account not found",
               {{QStringLiteral("account_id"), id.toString(QUuid::WithoutBraces)}});
    }
    AccountPositionMode mode;
    mode.ok = true;
    mode.required = false;
    mode.mode = PositionModeView::hedge;
    mode.hedge_supported = true;
    return mode;
}

// The total is a hash of the seed, account and market, so it repeats for the same inputs and lies
// from 5000 to 24999. The market changes the total only: margin is summed over all the account's
// open legs, whichever market they trade in.
AccountBalance World::balance(const QUuid& id, const QString& market, const QString& quote) const
{
    const auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const AccountView& a) { return a.id == id; });
    if (it == accounts_.end()) {
        refuse(404, ACCOUNT_NOT_FOUND, "account not found",
               {{QStringLiteral("account_id"), id.toString(QUuid::WithoutBraces)}});
    }
    // A balance of its own per connection and market, less the margin its positions hold.
    const double total = 5000.0 + double(hash_of(options_.seed, qHash(it->id), qHash(market)) % 20000);
    double used = 0;
    for (const auto& b : bindings_) {
        if (!b->open) {
            continue;
        }
        // Legs are checked one by one because a single account may hold both. Each takes a fifth
        // of its value at the live mid: 0.5 units at 60000 hold 6000.
        for (int leg = 0; leg < 2; ++leg) {
            if (b->account[std::size_t(leg)] == id) {
                used += b->open->legs[std::size_t(leg)].size.to_double() * market_.mid(b->inst[std::size_t(leg)]) / 5.0;
            }
        }
    }
    AccountBalance out;
    out.ok = true;
    out.total = fixed(total, 2);
    // Margin follows live prices and can grow past the total, so the available amount stops at
    // zero.
    out.available = fixed(std::max(0.0, total - used), 2);
    // The quote only names the currency; the amounts are not converted.
    out.currency = quote.isEmpty() ? QStringLiteral("USDT") : quote;
    return out;
}

QList<InstrumentView> World::instruments() const
{
    QList<InstrumentView> out;
    for (int i = 0; i < int(catalog_.instruments().size()); ++i) {
        out.append(catalog_.instrument_view(i));
    }
    return out;
}

// Failures are reported in the result, not thrown, and the canonical symbol is filled in even
// then. The last price is the live mid, so it changes between calls as the market advances.
InstrumentResolveResult World::resolve(const InstrumentResolveInput& input) const
{
    InstrumentResolveResult result;
    const QString canonical = contracts::canonical(input.symbol);
    result.canonical = canonical;
    if (catalog_.find_exchange(input.exchange) < 0) {
        result.detail = QStringLiteral("unknown exchange");
        result.code = text(EXCHANGE_UNKNOWN);
        result.params = {{QStringLiteral("exchange"), wire::Json(input.exchange.toStdString())}};
        return result;
    }
    // Venues spell symbols their own way: compare the canonical forms, and a perpetual's
    // "SWAP" suffix aside.
    int found = catalog_.find_instrument(input.exchange, canonical, input.market);
    // The second lookup runs only when the first fails, so an exact match wins. A symbol that
    // already ends in the suffix is not given another: "BTCUSDT" is retried as "BTCUSDTSWAP",
    // never the other way round.
    if (found < 0 && !canonical.endsWith(u"SWAP")) {
        found = catalog_.find_instrument(input.exchange, canonical + QStringLiteral("SWAP"), input.market);
    }
    if (found < 0) {
        result.detail = QStringLiteral("instrument not found");
        result.code = text(LEG_INSTRUMENT_NOT_FOUND);
        return result;
    }
    const AssetDef& asset = catalog_.asset_of(found);
    result.ok = true;
    result.detail = QStringLiteral("ok");
    result.instrument = catalog_.instrument_view(found);
    // The suggested minimum is one lot step, the same value as the step itself.
    result.suggested_min_base = catalog_.step(found);
    result.step_base = catalog_.step(found);
    // The tick exponent sets the decimals: -2 gives two digits after the point.
    result.last_price = fixed(market_.mid(found), -asset.tick_exp);
    // A unified exchange decides the account kind alone; the market type counts only for the
    // others.
    result.account_kind = catalog_.exchange_of(found).unified ? AccountKind::unified
                          : input.market == MarketType::spot  ? AccountKind::spot
                                                              : AccountKind::futures;
    return result;
}

// Keeps the catalogue's order, so a position in this list equals the exchange index that
// instruments refer to.
QList<ExchangeView> World::exchanges() const
{
    QList<ExchangeView> out;
    for (int e = 0; e < int(catalog_.exchanges().size()); ++e) {
        out.append(catalog_.exchange_view(e));
    }
    return out;
}

EgressIps World::egress_ips(const QString& exchange) const
{
    // Addresses of the documentation ranges: nothing real is ever named.
    EgressIps out;
    out.ips = {QStringLiteral("203.0.113.17"), QStringLiteral("203.0.113.18")};
    // An empty name asks for every address and gets all three; an exchange other than the one
    // named here gets the first two, even if the catalogue does not know it.
    if (exchange.isEmpty() || exchange == u"okx") {
        out.ips.append(QStringLiteral("198.51.100.40"));
    }
    return out;
}

}  // namespace qv::standin
