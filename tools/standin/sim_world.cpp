/*
 * Keeps the simulated account: it creates the bindings, carries them along with the market clock
 * and handles the requests that read or change them. The constructor seeds one account per
 * exchange and a set of bindings, takes a first market step and then adds levels and deals. After
 * that advance_to drives the simulation, and each step pays funding, samples spreads, checks
 * levels and may queue events. Requests look a binding up by id and are refused before anything is
 * changed if they do not fit. Level changes also need a session opened by engage, which expires
 * when idle. Random draws come from one seeded generator, so an added draw shifts all later ones.
 */
#include "sim_world_internal.h"

#include "qv_term_contracts/symbols.h"

#include <algorithm>
#include <cmath>

namespace qv::standin {

using namespace qv::contracts;

namespace {

// Besides the count, this is the period of the pattern of levels and deals in seed_account, so
// changing it changes which bindings hold positions.
constexpr int BINDINGS_PER_SCALE = 12;

// Converts a quote amount to base units on the step grid. 500 at a price of 60000 with step_exp -4
// is 83.33 steps, which rounds to 83 and gives 0.0083. An amount below one step still gives one
// step, so a lot is never zero.
Decimal lot_of_quote(double quote, double price, int step_exp)
{
    const double step = std::pow(10.0, step_exp);
    const double steps = std::max(1.0, std::round(quote / price / step));
    return scaled(std::int64_t(steps), step_exp);
}

QString id_text(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

}  // namespace

World::World(WorldOptions options)
    : options_(options),
      catalog_(options.seed),
      market_(catalog_, options.seed, options.start_ms),
      rng_(hash_of(options.seed, 0xacc0))
{
    // The clamp has to come before seeding, which multiplies the scale into the number of
    // bindings. A scale of 0 becomes 1.
    options_.scale = std::clamp(options_.scale, 1, 1000);
    seed_account();
}

World::~World() = default;

void World::seed_account()
{
    // Accounts are added in the order of the exchanges, so an exchange index is also an index into
    // accounts_. The bindings below rely on that.
    for (int e = 0; e < int(catalog_.exchanges().size()); ++e) {
        const ExchangeDef& def = catalog_.exchanges()[std::size_t(e)];
        AccountView account;
        account.id = rng_.uuid();
        account.exchange = def.code;
        account.uid = QString::number(rng_.between(10000000, 99999999));
        account.label = QStringLiteral("Main ") + def.name;
        account.has_credential = true;
        account.key_ref = QStringLiteral("kr-") + def.code + u'-' + QString::number(rng_.between(1000, 9999));
        accounts_.push_back(account);
    }
    // Bindings pair one asset on two venues, the richer venue as leg A; every fourth has a spot
    // leg B where the venue lists spot.
    const int count = BINDINGS_PER_SCALE * options_.scale;
    const auto& instruments = catalog_.instruments();
    for (int k = 0; k < count; ++k) {
        // Assets are handed out in turn and round counts the full passes: with 10 assets, k = 23
        // gives asset 3 in round 2. Each asset needs at least one perpetual, because the picks
        // below take a remainder by their number.
        const int asset = k % int(catalog_.assets().size());
        std::vector<int> perps;
        std::vector<int> spots;
        for (int i = 0; i < int(instruments.size()); ++i) {
            if (instruments[std::size_t(i)].asset == asset) {
                (instruments[std::size_t(i)].perp() ? perps : spots).push_back(i);
            }
        }
        const int round = k / int(catalog_.assets().size());
        int a = perps[std::size_t(round) % perps.size()];
        int b = -1;
        if (k % 4 == 3 && !spots.empty()) {
            for (int s : spots) {
                // The spot leg must be on another venue than leg A. If no such spot exists, b
                // stays -1 and the binding gets a second perpetual instead.
                if (instruments[std::size_t(s)].exchange != instruments[std::size_t(a)].exchange) {
                    b = s;
                    break;
                }
            }
        }
        if (b < 0) {
            // k / 7 varies the partner from one binding to the next. With three perpetuals, k = 14
            // and round 1, a is 1 and this gives 4 % 3 = 1 again, so the next line moves on to 3 %
            // 3 = 0.
            b = perps[std::size_t(round + 1 + k / 7) % perps.size()];
            if (b == a) {
                b = perps[std::size_t(round + 2) % perps.size()];
            }
            // The instrument with the higher basis becomes leg A. This is done for two perpetuals
            // only, since spot has to remain leg B to satisfy check_config.
            if (instruments[std::size_t(b)].basis > instruments[std::size_t(a)].basis) {
                std::swap(a, b);
            }
        }
        auto binding = std::make_unique<Binding>();
        Binding& bd = *binding;
        bd.id = rng_.uuid();
        const QString base = catalog_.asset_of(a).base;
        bd.name = base + u' ' + catalog_.exchange_of(a).code + u'/' + catalog_.exchange_of(b).code;
        if (round > 0) {
            bd.name += QStringLiteral(" #") + QString::number(round + 1);
        }
        bd.inst = {a, b};
        bd.account = {accounts_[std::size_t(instruments[std::size_t(a)].exchange)].id,
                      accounts_[std::size_t(instruments[std::size_t(b)].exchange)].id};
        // The binding is dated 30 to 120 days back, counted in milliseconds per day.
        bd.created_ms = bd.updated_ms = bd.activity_ms = now_ms() - rng_.between(30, 120) * 86400000LL;
        const AssetDef& ad = catalog_.asset_of(a);
        bd.config.name = bd.name;
        bd.config.account_a_id = bd.account[0];
        bd.config.account_b_id = bd.account[1];
        bd.config.instrument_a_id = instruments[std::size_t(a)].id;
        bd.config.instrument_b_id = instruments[std::size_t(b)].id;
        bd.config.min_order_base_a = catalog_.step(a);
        bd.config.min_order_base_b = catalog_.step(b);
        bd.config.leverage_a = Decimal(5);
        bd.config.margin_mode_a = MarginMode::cross;
        // A spot leg gets no leverage or margin mode; the views count a missing leverage as 1.
        if (instruments[std::size_t(b)].perp()) {
            bd.config.leverage_b = Decimal(5);
            bd.config.margin_mode_b = MarginMode::cross;
        }
        QList<Decimal> lots;
        for (double quote : {100.0, 500.0, 2000.0}) {
            const Decimal lot = lot_of_quote(quote, ad.price, ad.step_exp);
            // For a coarse step, small amounts can round to the same lot, which must appear once
            // only. The amounts rise, so the first lot is the smallest and the last the largest,
            // as the levels below expect.
            if (!lots.contains(lot)) {
                lots.append(lot);
            }
        }
        bd.config.measure_lots_base = lots;
        bd.config.measure_lot_base = lots.front();
        bd.range_period = 60;
        bd.collecting = k % 3 != 2;
        bd.collecting_since_ms = bd.created_ms;
        bd.mandate_version = 1;
        bd.level_settings.entry_verify_sec = Decimal::from_string("0.3");
        bd.level_settings.exit_verify_sec = Decimal::from_string("0.3");
        bindings_.push_back(std::move(binding));
    }
    // Warm up the series, then give every binding its levels and about half of them a position
    // and some history of deals.
    advance_to(now_ms() + Market::STEP_MS);
    // The step just taken has sampled every binding, so last_sell_a holds a real spread here.
    // Placing levels before that step would put them around an unset value.
    for (std::size_t k = 0; k < bindings_.size(); ++k) {
        Binding& b = *bindings_[k];
        // Every copy of the account repeats the same pattern, so a scale multiplies it.
        const std::size_t j = k % BINDINGS_PER_SCALE;
        ManualLevelInput entry;
        entry.side = LevelSide::entry;
        // Entries sit 0.0012, 0.0016 or 0.0020 above the current spread, depending on j. A spread
        // of 0.001 with j = 1 gives 0.0026.
        entry.spread_gross = fixed(b.last_sell_a + 0.0012 + 0.0004 * double(j % 3), 5);
        entry.lot_base = b.lots().front();
        entry.direction = Direction::a_short_b_long;
        Level level{entry, j % 2 == 0, {}, false};
        // An entry is beyond its line at or above the spread, an exit at or below it. The flag is
        // set from the current spread so that the level starts on its actual side.
        level.beyond = b.last_sell_a >= entry.spread_gross.to_double();
        b.entry_levels.push_back(level);
        ManualLevelInput exit = entry;
        exit.side = LevelSide::exit;
        exit.spread_gross = fixed(b.last_sell_a - 0.0006, 5);
        exit.level_limit_base = b.lots().back();
        b.exit_levels.push_back(Level{exit, j % 2 == 0, {}, b.last_sell_a <= exit.spread_gross.to_double()});
        // Indexes 1, 6 and 11 of each copy get a finished deal, and the odd indexes get an open
        // position. So 1 and 11 have both, while 6 has history only.
        if (j % 5 == 1) {
            // A finished deal, then a new one.
            trade(b, Direction::a_short_b_long, true, b.lots().front(), std::nullopt);
            trade(b, Direction::a_short_b_long, false, b.lots().front(), std::nullopt);
        }
        if (j % 2 == 1) {
            const Direction direction = j % 4 == 1 ? Direction::a_short_b_long : Direction::a_long_b_short;
            // Takes the second lot, or the only one when rounding left a single lot.
            trade(b, direction, true, b.lots()[std::min<qsizetype>(1, b.lots().size() - 1)], std::nullopt);
        }
    }
}

// Shares the const lookup. Casting const away is valid because this overload runs on a non-const
// World.
World::Binding& World::find(const QUuid& id)
{
    return const_cast<Binding&>(std::as_const(*this).find(id));
}

// A linear search that either returns a binding or refuses with 404. The refusal does not return
// to the caller, so the reference is always valid. It lasts as long as the binding does, because
// bindings are held by pointer and do not move when the list grows.
const World::Binding& World::find(const QUuid& id) const
{
    for (const auto& b : bindings_) {
        if (b->id == id) {
            return *b;
        }
    }
    refuse(404, BINDING_NOT_FOUND, "binding not found", {{QStringLiteral("binding_id"), id_text(id)}});
}

bool World::has_binding(const QUuid& id) const
{
    return std::any_of(bindings_.begin(), bindings_.end(), [&](const auto& b) { return b->id == id; });
}

// The gate for every level change. A successful call renews the idle time, so a session stays open
// as long as requests keep coming. An idle time of exactly SESSION_IDLE_MS still passes.
World::Binding& World::in_session(const QUuid& id)
{
    Binding& b = find(id);
    if (!b.session || now_ms() - b.session_ms > SESSION_IDLE_MS) {
        b.session = false;
        refuse(400, SESSION_GONE, "trading session is not open");
    }
    b.session_ms = now_ms();
    return b;
}

// --- the walk

void World::advance_to(std::int64_t now)
{
    // Beyond an hour the market goes straight to the new time. Funding for the gap is not paid,
    // and levels are checked once, against the final state, not along the way.
    if (now - market_.now_ms() > 3600 * 1000) {
        // A long pause: the market jumps, the account does not replay it.
        market_.advance_to(now);
        on_step();
        return;
    }
    // Only whole steps are taken, and the rest waits for the next call. A time that is not ahead
    // of the market changes nothing.
    while (market_.now_ms() + Market::STEP_MS <= now) {
        const std::int64_t before = market_.now_ms();
        market_.advance_to(before + Market::STEP_MS);
        for (auto& b : bindings_) {
            if (!b->archived) {
                // Funding is paid for the bounds of the step just taken and before on_step, so a
                // position opened by a level in this step has no part in it.
                pay_funding(*b, before, market_.now_ms());
            }
        }
        on_step();
    }
}

// Runs once per market step. Each binding is sampled before its levels are checked, and events are
// drawn once for the whole account, not per binding.
void World::on_step()
{
    for (auto& b : bindings_) {
        if (b->archived) {
            continue;
        }
        // Closes idle sessions even if no request arrives; in_session makes the same test for
        // requests that come between steps.
        if (b->session && now_ms() - b->session_ms > SESSION_IDLE_MS) {
            b->session = false;
        }
        sample(*b);
        check_levels(*b);
    }
    random_events();
}

void World::push_event(Event event)
{
    // The number is given here, which is why callers pass 0. It grows by one with each event, and
    // state_frame uses it to tell new events from delivered ones.
    event.seq = ++event_seq_;
    events_.push_back(std::make_unique<Event>(std::move(event)));
    // The 201st event drops the oldest 100 and leaves 101, so trimming happens once in a while and
    // not on each push.
    if (events_.size() > 200) {
        events_.erase(events_.begin(), events_.begin() + 100);
    }
}

// The chances are per call, and on_step calls this once per step. 1 / (4 * 300) means five minutes
// on average only at four steps a second, so another step length would change how often events
// appear.
void World::random_events()
{
    // About one notice in five minutes and a low-commission alert in an hour.
    if (rng_.chance(1.0 / (4 * 300))) {
        static const char* texts[] = {
            "Exchange API latency is above normal; orders may take longer to confirm",
            "Funding rates were refreshed for every perpetual leg",
            "A reconnect to the exchange stream completed; prices are live again",
        };
        NoticeEvent notice;
        notice.ts_ms = now_ms();
        notice.message = QString::fromLatin1(texts[rng_.between(0, 2)]);
        notice.severity = rng_.chance(0.3) ? Severity::warn : Severity::info;
        if (!bindings_.empty() && rng_.chance(0.5)) {
            const Binding& b = *bindings_[std::size_t(rng_.between(0, std::int64_t(bindings_.size()) - 1))];
            notice.binding_id = b.id;
        }
        push_event(Event{0, std::nullopt, notice});
    }
    if (rng_.chance(1.0 / (4 * 1200))) {
        // Now and then a position's distance to liquidation is reported.
        std::vector<const Binding*> open;
        for (const auto& b : bindings_) {
            // The alert looks at leg A alone, which must be a perpetual that still holds a size.
            // If no binding qualifies, the draw passes without an alert.
            if (b->open && !b->archived && catalog_.instrument(b->inst[0]).perp() && !b->open->legs[0].size.is_zero()) {
                open.push_back(b.get());
            }
        }
        if (!open.empty()) {
            const Binding& b = *open[std::size_t(rng_.between(0, std::int64_t(open.size()) - 1))];
            const Leg& leg = b.open->legs[0];
            const double leverage = b.config.leverage_a.value_or(Decimal(1)).to_double();
            const double entry = leg.entry_avg.to_double();
            // The same formula as in add_position_views, so the alert matches the position shown:
            // a long entered at 200 with leverage 10 gives 200 * 0.905 = 181.
            const double liq = leg.side == PositionSide::long_ ? entry * (1.0 - 1.0 / leverage + 0.005)
                                                               : entry * (1.0 + 1.0 / leverage - 0.005);
            const double mark = market_.mid(b.inst[0]);
            AlertEvent alert;
            alert.ts_ms = now_ms();
            alert.kind = AlertKind::liq_near;
            alert.binding_id = b.id;
            alert.binding_name = b.name;
            alert.exchange = catalog_.exchange_of(b.inst[0]).code;
            alert.asset = catalog_.asset_of(b.inst[0]).base;
            alert.last_price = fixed(mark, -catalog_.asset_of(b.inst[0]).tick_exp);
            alert.liq_price = fixed(liq, -catalog_.asset_of(b.inst[0]).tick_exp);
            // The distance is relative to the mark and has no sign: a liquidation price of 80.5
            // with the mark at 100 is 19.5 percent away.
            alert.distance_pct = fixed(std::fabs(liq - mark) / mark * 100.0, 2);
            push_event(Event{0, alert, std::nullopt});
        }
    }
    // This alert comes by chance and not from a balance; only the threshold is taken from the
    // settings.
    if (rng_.chance(1.0 / (4 * 3600))) {
        AlertEvent alert;
        alert.ts_ms = now_ms();
        alert.kind = AlertKind::commission_low;
        alert.threshold_usd = settings_.commission_low_usd;
        push_event(Event{0, alert, std::nullopt});
    }
}

// --- bindings

QList<BindingListView> World::bindings(bool archived) const
{
    QList<BindingListView> out;
    for (const auto& b : bindings_) {
        // The flag selects one group or the other, so a full list takes two calls.
        if (b->archived == archived) {
            out.append(list_view(*b));
        }
    }
    return out;
}

QList<BindingTotalsView> World::totals() const
{
    QList<BindingTotalsView> out;
    for (const auto& b : bindings_) {
        if (!b->archived) {
            out.append(totals_view(*b));
        }
    }
    return out;
}

BindingDetail World::binding(const QUuid& id) const
{
    return detail_view(find(id));
}

// Tests a configuration without changing anything. create_binding and update_binding call it
// before apply_config, which looks the instruments up again and stores the indexes without a check
// of its own.
void World::check_config(const BindingConfigInput& config) const
{
    const int a = catalog_.find_instrument(config.instrument_a_id);
    const int b = catalog_.find_instrument(config.instrument_b_id);
    // A negative index means an unknown instrument. If both are unknown, leg A is the one
    // reported.
    if (a < 0 || b < 0) {
        refuse(404, LEG_INSTRUMENT_NOT_FOUND, "leg instrument not found",
               {{QStringLiteral("leg"), QString::fromLatin1(a < 0 ? "A" : "B")}});
    }
    if (a == b) {
        refuse(400, LEGS_SAME_INSTRUMENT, "legs trade the same instrument");
    }
    const InstrumentDef& ia = catalog_.instrument(a);
    const InstrumentDef& ib = catalog_.instrument(b);
    // Two spot legs are refused first, so the next test can only meet spot on leg A with a
    // perpetual on leg B.
    if (!ia.perp() && !ib.perp()) {
        refuse(400, SPOT_SPOT_FORBIDDEN, "spot against spot is forbidden");
    }
    if (!ia.perp()) {
        refuse(400, LEGS_SAME_MARKET, "spot trades only as leg B",
               {{QStringLiteral("market"), QStringLiteral("spot")},
                {QStringLiteral("exchange"), catalog_.exchange_of(a).code}});
    }
    // Holds pointers to the two optionals in config, so one loop can check both legs without
    // copying the ids.
    const std::array<std::pair<const std::optional<QUuid>*, int>, 2> legs{
        {{&config.account_a_id, a}, {&config.account_b_id, b}}};
    for (int leg = 0; leg < 2; ++leg) {
        const auto& [account_id, inst] = legs[std::size_t(leg)];
        // A leg may have no account; it is then reported as read-only.
        if (!*account_id) {
            continue;
        }
        const auto it = std::find_if(accounts_.begin(), accounts_.end(),
                                     [&](const AccountView& v) { return v.id == **account_id; });
        if (it == accounts_.end()) {
            refuse(404, LEG_ACCOUNT_NOT_FOUND, "leg account not found");
        }
        if (it->exchange != catalog_.exchange_of(inst).code) {
            refuse(400, LEG_EXCHANGE_MISMATCH, "account and instrument exchanges differ",
                   {{QStringLiteral("leg"), QString::fromLatin1(leg == 0 ? "A" : "B")}});
        }
    }
    // An empty list is refused unless a single lot is given. A missing list is accepted, since
    // apply_config then derives lots from the settings.
    if (config.measure_lots_base && config.measure_lots_base->isEmpty() && !config.measure_lot_base) {
        refuse(400, MEASURE_LOTS_EMPTY, "no measurement lots");
    }
}

// Writes a checked configuration into a binding. The caller raises the version first if it has to
// change, because a mandate sent along is recorded for the version found here.
void World::apply_config(Binding& b, const BindingConfigInput& config)
{
    b.config = config;
    // The stored copy drops the mandate, and the test further down therefore reads the argument,
    // not b.config.
    b.config.mandate.reset();
    b.name = config.name;
    b.inst = {catalog_.find_instrument(config.instrument_a_id), catalog_.find_instrument(config.instrument_b_id)};
    b.account = {config.account_a_id, config.account_b_id};
    if (!config.measure_lots_base && !config.measure_lot_base) {
        // Without lots of its own a binding measures with the account's quote lots.
        QList<Decimal> lots;
        const AssetDef& ad = catalog_.asset_of(b.inst[0]);
        for (const Decimal& quote : settings_.measure_lots_quote) {
            // Both legs share these lots, which are computed from the price and step of leg A's
            // asset.
            const Decimal lot = lot_of_quote(quote.to_double(), ad.price, ad.step_exp);
            if (!lots.contains(lot)) {
                lots.append(lot);
            }
        }
        b.config.measure_lots_base = lots;
    }
    // This has to follow the new lots. A selected lot that is no longer in the set is cleared, and
    // the views fall back to the first lot.
    if (b.range_lot && !b.lots().contains(*b.range_lot)) {
        b.range_lot.reset();
    }
    if (config.mandate) {
        b.mandate_version = b.version;
    }
    b.updated_ms = now_ms();
}

BindingDetail World::create_binding(const BindingConfigInput& config)
{
    check_config(config);
    auto binding = std::make_unique<Binding>();
    binding->id = rng_.uuid();
    binding->created_ms = now_ms();
    binding->activity_ms = now_ms();
    binding->running = false;
    binding->range_period = 60;
    // The verify times are copied at creation only. A later update_binding leaves them alone, and
    // set_level_settings is the way to change them.
    binding->level_settings.entry_verify_sec = config.entry_verify_sec;
    binding->level_settings.exit_verify_sec = config.exit_verify_sec;
    apply_config(*binding, config);
    bindings_.push_back(std::move(binding));
    // Samples at once, so the binding has spreads before the next market step. It is reached
    // through the list because the local pointer was moved from.
    sample(*bindings_.back());
    return detail_view(*bindings_.back());
}

BindingDetail World::update_binding(const QUuid& id, const BindingConfigInput& config)
{
    Binding& b = find(id);
    check_config(config);
    const bool legs_change = catalog_.find_instrument(config.instrument_a_id) != b.inst[0] ||
                             catalog_.find_instrument(config.instrument_b_id) != b.inst[1];
    // The test comes before the version is raised, so a refused update leaves the binding exactly
    // as it was.
    if (legs_change && b.open) {
        refuse(400, ACCOUNT_SWAP_BLOCKED_BY_POSITION, "legs cannot change under an open position");
    }
    ++b.version;
    apply_config(b, config);
    if (legs_change) {
        // The candles describe the old pair of instruments and would mix two different spreads in
        // one range.
        b.live = {CandleSeries(1440), CandleSeries(1440)};
    }
    return detail_view(b);
}

BindingDetail World::sign_binding(const QUuid& id, const MandateInput& mandate)
{
    Binding& b = find(id);
    // Both texts must be present. The mandate then counts for the current version, and the binding
    // starts running.
    if (mandate.mandate.isEmpty() || mandate.sig.isEmpty()) {
        refuse(400, MANDATE_REFUSED, "mandate refused", {{QStringLiteral("reason"), QStringLiteral("malformed")}});
    }
    b.mandate_version = b.version;
    b.running = true;
    b.updated_ms = now_ms();
    return detail_view(b);
}

// The version comes from the caller and may differ from the binding's own, for example after an
// update made in between. The receipts replace the earlier ones.
BindingDetail World::confirm_mandate(const QUuid& id, std::int64_t version, QList<QString> receipts)
{
    Binding& b = find(id);
    b.mandate_version = version;
    b.mandate_receipts = std::move(receipts);
    return detail_view(b);
}

void World::confirm_mandates(const std::function<QString(const QUuid&, std::int64_t, int)>& receipt)
{
    for (const auto& b : bindings_) {
        // Bindings without a mandate or with receipts already present are skipped, so a second
        // call does not replace a receipt.
        if (!b->mandate_version || !b->mandate_receipts.isEmpty()) {
            continue;
        }
        int legs = 0;
        for (const auto& account : b->account) {
            const auto it = std::find_if(accounts_.begin(), accounts_.end(),
                                         [&](const AccountView& a) { return account && a.id == *account; });
            // Counts the legs whose account has a credential, from 0 to 2. A leg without an
            // account matches nothing and adds none.
            legs += it != accounts_.end() && it->has_credential ? 1 : 0;
        }
        b->mandate_receipts = {receipt(b->id, *b->mandate_version, legs)};
    }
}

void World::archive(const QUuid& id)
{
    Binding& b = find(id);
    b.archived = true;
    b.running = false;
    b.session = false;
    // Levels are disarmed on both sides, so that nothing is armed when the binding comes back. An
    // open pair is left as it is.
    for (auto* levels : {&b.entry_levels, &b.exit_levels}) {
        for (Level& level : *levels) {
            level.armed = false;
        }
    }
    b.updated_ms = now_ms();
}

void World::unarchive(const QUuid& id)
{
    Binding& b = find(id);
    if (!b.archived) {
        refuse(400, BINDING_NOT_ARCHIVED, "binding is not archived");
    }
    // Only the flag is cleared. The binding stays stopped and its levels disarmed until they are
    // switched on again.
    b.archived = false;
    b.updated_ms = now_ms();
}

void World::set_range_view(const QUuid& id, const RangeViewUpdate& update)
{
    Binding& b = find(id);
    if (update.lot_base && !b.lots().contains(*update.lot_base)) {
        refuse(400, RANGE_LOT_NOT_IN_SET, "range lot is not one of the binding's lots");
    }
    // The two fields treat a missing value differently: no lot clears the selection, while no
    // period keeps the one in use.
    b.range_lot = update.lot_base;
    b.range_period = update.period ? update.period : b.range_period;
}

MeasureReadiness World::readiness(const QUuid& id) const
{
    const Binding& b = find(id);
    MeasureReadiness out;
    out.grid_mode = GridMode::manual;
    out.need = 60;
    // Progress is the number of whole minutes since collecting began, up to the need: 25 minutes
    // give 25 of 60. It is zero while collecting is off, and all lots share the same count.
    const std::int64_t have =
        b.collecting ? std::min<std::int64_t>(out.need, (now_ms() - b.collecting_since_ms) / 60000) : 0;
    out.have = have;
    out.ready = have >= out.need;
    out.selected_lot_base =
        b.range_lot ? b.range_lot : std::optional<Decimal>(b.lots().isEmpty() ? Decimal(0) : b.lots().front());
    for (const Decimal& lot : b.lots()) {
        out.lots.append(LotReadiness{lot, have, have >= out.need});
    }
    return out;
}

CollectionResult World::set_collecting(const QUuid& id, bool on)
{
    Binding& b = find(id);
    // The clock starts only on a change from off to on. Sending "on" twice keeps the progress,
    // while off and on again starts from zero.
    if (on && !b.collecting) {
        b.collecting_since_ms = now_ms();
    }
    b.collecting = on;
    CollectionResult out;
    out.binding_id = id;
    out.collecting = on;
    return out;
}

// --- session and levels

void World::engage(const QUuid& id)
{
    Binding& b = find(id);
    // Calling this with a session already open simply restarts its idle time.
    b.session = true;
    b.session_ms = now_ms();
}

void World::release(const QUuid& id)
{
    // Works without an open session too; only an unknown id is refused.
    find(id).session = false;
}

void World::arm_level(const QUuid& id, std::int64_t idx, const LevelArmInput& input)
{
    Binding& b = in_session(id);
    auto& levels = b.levels(input.side);
    // The index is signed, so a negative one is caught here before the cast to an unsigned type
    // would turn it into a huge number.
    if (idx < 0 || idx >= std::int64_t(levels.size())) {
        refuse(404, LEVEL_NOT_FOUND, "level not found");
    }
    Level& level = levels[std::size_t(idx)];
    if (input.direction) {
        level.input.direction = input.direction;
    }
    // The filled amount is reset only when a disarmed level becomes armed. Arming an armed level
    // again keeps its progress.
    if (input.armed && !level.armed) {
        level.filled = Decimal(0);
    }
    level.armed = input.armed;
    b.activity_ms = now_ms();
}

void World::set_level_settings(const QUuid& id, const LevelSettingsInput& input)
{
    Binding& b = in_session(id);
    b.level_settings.entry_verify_sec = input.entry_verify_sec;
    b.level_settings.exit_verify_sec = input.exit_verify_sec;
    b.level_settings.entry_requote_timeout_sec = input.entry_requote_timeout_sec;
    b.level_settings.exit_requote_timeout_sec = input.exit_requote_timeout_sec;
}

void World::add_level(const QUuid& id, const ManualLevelInput& input)
{
    Binding& b = in_session(id);
    Level level{input, false, {}, false};
    // A new level starts disarmed and empty at the end of its side, so the indexes of existing
    // levels stay valid.
    b.levels(input.side).push_back(level);
}

void World::update_level(const QUuid& id, std::int64_t idx, const ManualLevelInput& input)
{
    Binding& b = in_session(id);
    // The side in the input selects the list, so an update cannot move a level from entry to exit.
    auto& levels = b.levels(input.side);
    if (idx < 0 || idx >= std::int64_t(levels.size())) {
        refuse(404, LEVEL_NOT_FOUND, "level not found");
    }
    Level& level = levels[std::size_t(idx)];
    level.input = input;
    // With no limit, a fill above the new lot would leave the level overfilled, so it starts
    // again: 3 filled against a new lot of 2 becomes 0. With a limit the fill is kept, since it
    // may exceed one lot.
    if (level.filled > input.lot_base && !input.level_limit_base) {
        level.filled = Decimal(0);
    }
}

void World::remove_level(const QUuid& id, std::int64_t idx, LevelSide side)
{
    Binding& b = in_session(id);
    auto& levels = b.levels(side);
    if (idx < 0 || idx >= std::int64_t(levels.size())) {
        refuse(404, LEVEL_NOT_FOUND, "level not found");
    }
    // Levels after the removed one move down by one, so indexes a client noted earlier are out of
    // date after this call.
    levels.erase(levels.begin() + idx);
}

// --- profile settings

ProfileSettingsView World::set_profile_settings(const ProfileSettingsView& settings)
{
    // The settings are replaced as a whole. New quote lots take effect when a configuration
    // without its own lots is next applied; existing bindings keep theirs. The commission
    // threshold is read when the next alert is made.
    settings_ = settings;
    return settings_;
}

}  // namespace qv::standin
