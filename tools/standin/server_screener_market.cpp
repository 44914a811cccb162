// The stand-in screener's view of the live market: ranked rows, funding history, leg lookup,
// and the alerts that fire from the rows' metrics.

#include "server_screener.h"

#include "server_screener_internal.h"
#include "sim_world.h"

#include <algorithm>
#include <cmath>

namespace qv::standin {

using namespace qv::screener;
using namespace screener_side;

namespace {

// A metric's id is its position here plus one, so the order is part of the interface: alerts()
// offers id 3 to funding processors and ids 1 and 2 to price ones.
const std::array<std::pair<const char*, const char*>, 3> METRICS = {
    {{"spread_last_price", "screener.metric.spread_last_price"},
     {"spread_bid_ask", "screener.metric.spread_bid_ask"},
     {"funding_rate_diff", "screener.metric.funding_rate_diff"}}};
// Ids count from 1 here too. The two range conditions must stay last, since type_of() marks ids
// from 3 up as needing both bounds.
const std::array<const char*, 4> TYPES = {"greater_than", "less_than", "in_range", "out_of_range"};

// No range lets every value through, and a missing bound leaves that side open. Both bounds are
// inclusive: with a min of 0.5 and no max, 0.5 passes and 0.49 does not.
bool within(const std::optional<Range>& range, double value)
{
    if (!range) {
        return true;
    }
    return (!range->min || value >= range->min->to_double()) && (!range->max || value <= range->max->to_double());
}

// Turns a 1-based id into its table entry, so id 3 reads METRICS[2], "funding_rate_diff". refuse()
// throws, which keeps the index below in bounds.
AlertMetric metric_of(std::int64_t id)
{
    if (id < 1 || id > std::int64_t(METRICS.size())) {
        refuse(422, CODE_BAD_REQUEST, "no such metric");
    }
    const auto& [code, key] = METRICS[std::size_t(id - 1)];
    return AlertMetric{id, QLatin1String(code), QLatin1String(key), QStringLiteral("%")};
}

AlertType type_of(std::int64_t id)
{
    if (id < 1 || id > std::int64_t(TYPES.size())) {
        refuse(422, CODE_BAD_REQUEST, "no such condition");
    }
    const QString code = QLatin1String(TYPES[std::size_t(id - 1)]);
    return AlertType{id, code, QStringLiteral("screener.alert_type.") + code, id >= 3};
}

// Absent and null both mean "not given". A string goes straight to the decimal parser, while a
// JSON number passes through a double and is fixed to 6 places. Any other kind is refused with a
// 422.
std::optional<Decimal> decimal_member(const wire::Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return Decimal::from_string(std::string_view(it->get_ref<const std::string&>()));
    }
    if (it->is_number()) {
        return fixed(it->get<double>(), 6);
    }
    refuse(422, CODE_BAD_REQUEST, std::string(key) + " must be a number");
}

// A threshold "value" is the lower bound of "greater_than" and the upper one of "less_than".
Trigger trigger_of(const wire::Json& body, const AlertType& type)
{
    Trigger out;
    out.lower = decimal_member(body, "lower");
    out.upper = decimal_member(body, "upper");
    // Read after the explicit bounds, so "value" replaces the one it stands for when both are
    // sent.
    if (const std::optional<Decimal> value = decimal_member(body, "value")) {
        (type.code == u"less_than" ? out.upper : out.lower) = value;
    }
    // Range conditions need both bounds, the others at least one: "in_range" with just a lower
    // bound of 1 is refused.
    if (type.requires_range ? !(out.lower && out.upper) : !(out.lower || out.upper)) {
        refuse(422, CODE_BAD_REQUEST, "the trigger lacks its bounds");
    }
    out.raw = type.code.value_or(QString());
    return out;
}

}  // namespace

// Builds the ranked rows behind scan(), related() and row_of(). It walks the pairs of instruments,
// drops the ineligible and filtered ones, scores the rest, sorts them by falling score and repeats
// the list scale_ times. Nothing is cached: each call prices the whole catalog again at now_ms.
QList<Row> ScreenerDesk::rank(const QString& mode, std::int64_t processor_id, const TemplateDetail& filters,
                              std::int64_t now_ms) const
{
    const Processor& p = processor(processor_id);
    if (p.mode != mode) {
        refuse(422, CODE_BAD_REQUEST, "the processor is of another mode");
    }
    const Catalog& cat = world_.catalog();
    const Market& market = world_.market();
    // A market type is limited to the listed exchanges only when its list has entries. A type that
    // is missing or has an empty list accepts every exchange.
    const auto chosen = [&](const QString& market_type, std::int64_t exchange_id) {
        for (const auto& [type, ids] : filters.exchanges) {
            if (type == market_type && !ids.isEmpty()) {
                return ids.contains(exchange_id);
            }
        }
        return true;
    };
    const auto leg_of = [&](int inst, const QString& role) {
        const InstrumentDef& def = cat.instrument(inst);
        const ExchangeDef& ex = cat.exchange_of(inst);
        Leg leg;
        leg.rank_role = role;
        // Exchange ids on the wire are the catalog index plus one. The blacklist, the filters, the
        // row identity and the ticker lookups all use the same shift, so change them together.
        leg.exchange_id = def.exchange + 1;
        leg.exchange = ex.name;
        leg.exchange_code = ex.code;
        leg.exchange_type = QStringLiteral("cex");
        leg.market_kind = def.perp() ? QStringLiteral("perp") : QStringLiteral("spot");
        leg.market_type = def.perp() ? QStringLiteral("cex_perp") : QStringLiteral("cex_spot");
        leg.ticker = def.symbol;
        leg.tv_ticker = ex.code.toUpper() + QStringLiteral(":") + def.symbol;
        leg.quote = QStringLiteral("USDT");
        const double mid = market.mid(inst);
        const TopOfBook top = market.top(inst, mid);
        leg.last_price = fixed(mid, 8);
        leg.last_price_raw = leg.last_price;
        leg.bid1 = fixed(top.bid, 8);
        leg.ask1 = fixed(top.ask, 8);
        // Volume is not simulated but scaled from the asset's book depth: a depth of 1,000,000 USD
        // gives 250,000,000.
        leg.volume_24h_usd = fixed(cat.asset_of(inst).depth_usd * 250, 0);
        // Only perpetuals carry funding; a spot leg leaves it unset. Rates are in percent, and
        // rate_8h scales them to a common 8 hours: 0.0001 paid every 4 hours gives a rate of 0.01
        // and a rate_8h of 0.02.
        if (def.perp()) {
            LegFunding f;
            f.rate = fixed(market.funding_rate(inst, now_ms) * 100, 6);
            f.rate_8h = fixed(market.funding_rate(inst, now_ms) * 100 * 8.0 / def.funding_h, 6);
            f.period_hours = def.funding_h;
            f.next_at = QDateTime::fromMSecsSinceEpoch(market.next_funding_ms(inst, now_ms), Qt::UTC);
            leg.funding = f;
        }
        leg.updated_at = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC);
        leg.link_tool = QStringLiteral("https://") + ex.code + QStringLiteral(".example/trade/") + def.symbol;
        leg.related_options = {
            {QStringLiteral("cex_perp"), 1, QStringLiteral("perp_perp"), QStringLiteral("Perp / Perp")},
            {QStringLiteral("cex_spot"), 2, QStringLiteral("perp_spot"), QStringLiteral("Perp / Spot")}};
        return leg;
    };
    // The same 8-hour scaling as in the leg, but unrounded. Legs that pay at different intervals
    // can only be compared this way.
    const auto rate_8h = [&](int inst) {
        return market.funding_rate(inst, now_ms) * 100 * 8.0 / cat.instrument(inst).funding_h;
    };
    // The blacklist is keyed by "perp" and "spot", the exchange filter by "cex_perp" and
    // "cex_spot", hence the two spellings of one test.
    const auto listed = [&](int inst) {
        const InstrumentDef& def = cat.instrument(inst);
        return !blacklisted(def.perp() ? QStringLiteral("perp") : QStringLiteral("spot"), def.exchange + 1,
                            def.symbol) &&
               chosen(def.perp() ? QStringLiteral("cex_perp") : QStringLiteral("cex_spot"), def.exchange + 1);
    };

    // The score stays a double beside the row, so the order does not depend on the rounding of the
    // shown metrics.
    struct Ranked {
        double score;
        Row row;
    };
    std::vector<Ranked> ranked;
    const int count = int(cat.instruments().size());
    for (int a = 0; a < count; ++a) {
        for (int b = 0; b < count; ++b) {
            const InstrumentDef& da = cat.instrument(a);
            const InstrumentDef& db = cat.instrument(b);
            // Both legs must be of one asset on different exchanges, and the first must be a
            // perpetual. The second must be spot if spot_second is set and a perpetual otherwise.
            // Two perpetuals would turn up twice, as (2, 5) and (5, 2), so the pair with b < a is
            // dropped. A perp/spot pair has no such mirror, because a spot instrument never passes
            // as the first leg.
            if (a == b || da.asset != db.asset || da.exchange == db.exchange || !da.perp() ||
                db.perp() == p.spot_second || (!p.spot_second && b < a) || !listed(a) || !listed(b)) {
                continue;
            }
            const double mid_a = market.mid(a);
            const double mid_b = market.mid(b);
            // A starting order only: the mode branches below swap the legs so that max_leg has the
            // higher price or the higher funding rate. On a tie the loop order stands.
            int max_leg = a;
            int min_leg = b;
            Metrics metrics;
            double score = 0;
            // Measured against the cheaper leg: mids of 101 and 100 give 1 percent.
            const double spread = std::abs(mid_a - mid_b) / std::min(mid_a, mid_b) * 100;
            metrics.spread_last_pct = fixed(spread, 4);
            const TopOfBook ta = market.top(a, mid_a);
            const TopOfBook tb = market.top(b, mid_b);
            // The best bid less the best ask, relative to that ask. It goes negative when the
            // books do not cross: a best bid of 100 and a best ask of 100.1 give -0.0999.
            metrics.spread_bid_ask_pct =
                fixed((std::max(ta.bid, tb.bid) - std::min(ta.ask, tb.ask)) / std::min(ta.ask, tb.ask) * 100, 4);
            if (mode == QLatin1String(MODE_PRICE)) {
                if (mid_b > mid_a) {
                    std::swap(max_leg, min_leg);
                }
                score = spread;
                // Derived from the clock and the two indexes, so it needs no stored state: it
                // grows by one each minute and wraps after 239. At minute 100 with a = 2 and b = 3
                // it is 100 + 14 + 39 = 153, and the pair counts as open-ended because 2 + 3
                // divides by 5.
                metrics.lifetime_minutes = fixed(double((now_ms / 60000 + a * 7 + b * 13) % 240), 0);
                metrics.lifetime_open_ended = (a + b) % 5 == 0;
            } else {
                if (rate_8h(b) > rate_8h(a)) {
                    std::swap(max_leg, min_leg);
                }
                // Never negative, since the swap above put the higher rate in max_leg.
                const double diff = rate_8h(max_leg) - rate_8h(min_leg);
                metrics.funding_diff_8h = fixed(diff, 6);
                metrics.time_diff_minutes = fixed(
                    double(std::abs(market.next_funding_ms(a, now_ms) - market.next_funding_ms(b, now_ms))) / 60000.0,
                    0);
                // MODE_RATE ranks by the gap between the legs, the remaining mode by the size of
                // the higher leg's rate alone. With rates of 0.03 and -0.05 the scores are 0.08
                // and 0.03.
                score = mode == QLatin1String(MODE_RATE) ? diff : std::abs(rate_8h(max_leg));
            }
            // Filters are kept per processor, and the first entry for this one counts. Without an
            // entry the spread is not limited.
            const auto spread_filter = std::find_if(filters.spread.begin(), filters.spread.end(),
                                                    [&](const SpreadFilter& f) { return f.processor_id == p.id; });
            if (spread_filter != filters.spread.end() && !within(spread_filter->last, spread)) {
                continue;
            }
            // Price rows have no funding difference, so a funding filter does not remove them.
            const auto rate_filter = std::find_if(filters.funding_rate.begin(), filters.funding_rate.end(),
                                                  [&](const FundingRateFilter& f) { return f.processor_id == p.id; });
            if (rate_filter != filters.funding_rate.end() && metrics.funding_diff_8h &&
                !within(rate_filter->range, metrics.funding_diff_8h->to_double())) {
                continue;
            }
            Row row;
            const InstrumentDef& hi = cat.instrument(max_leg);
            const InstrumentDef& lo = cat.instrument(min_leg);
            // The leg order is part of the identity and of the key: the higher-priced or
            // higher-rate leg comes first. row_of() and the favorites match on exactly this order.
            row.identity = Identity{p.id, hi.symbol, hi.exchange + 1, lo.symbol, lo.exchange + 1};
            row.key = QStringLiteral("%1:%2:%3:%4:%5")
                          .arg(p.id)
                          .arg(hi.exchange + 1)
                          .arg(hi.symbol)
                          .arg(lo.exchange + 1)
                          .arg(lo.symbol);
            row.mode = mode;
            row.processor = ProcessorRef{p.id, p.code, p.name};
            row.base_asset = cat.assets().at(std::size_t(hi.asset)).base;
            const bool price = mode == QLatin1String(MODE_PRICE);
            // Roles are named only when ranking by funding; price rows leave them empty.
            row.legs = {leg_of(max_leg, price ? QString() : QStringLiteral("max_rate")),
                        leg_of(min_leg, price ? QString() : QStringLiteral("min_rate"))};
            row.metrics = metrics;
            row.tv_formula = row.legs[0].tv_ticker + QStringLiteral("/") + row.legs[1].tv_ticker;
            row.favorite = favorites_.contains(row.identity);
            row.computed_at = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC);
            ranked.push_back({score, std::move(row)});
        }
    }
    // Stable, so rows of equal score keep the catalog order from one call to the next.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) { return x.score > y.score; });
    QList<Row> out;
    out.reserve(qsizetype(ranked.size()) * scale_);
    // Enlarges the result by repeating the whole ranking. Later copies get a suffix such as "#1"
    // so that their keys stay distinct, while their identity is unchanged. Three rows at a scale
    // of 2 give six, the last three with the suffix.
    for (int copy = 0; copy < scale_; ++copy) {
        for (const Ranked& r : ranked) {
            Row row = r.row;
            if (copy > 0) {
                row.key += QStringLiteral("#%1").arg(copy);
            }
            out.append(std::move(row));
        }
    }
    return out;
}

// Ranks the identity's processor with a default template, so no user's filters come into play,
// though the blacklist still does. The first match is returned, and nothing when the pair is not
// ranked now.
std::optional<Row> ScreenerDesk::row_of(const Identity& identity, std::int64_t now_ms) const
{
    const QList<Row> rows =
        rank(processor(identity.processor_id).mode, identity.processor_id, TemplateDetail(), now_ms);
    for (const Row& row : rows) {
        if (row.identity == identity) {
            return row;
        }
    }
    return std::nullopt;
}

HttpResponse ScreenerDesk::scan(const HttpRequest& r, std::int64_t now_ms)
{
    // A sliding window: scans older than SCAN_CAP_WINDOW_MS leave the front, so the queue holds
    // only those that count against the cap, oldest first.
    while (!scans_ms_.empty() && now_ms - scans_ms_.front() >= SCAN_CAP_WINDOW_MS) {
        scans_ms_.pop_front();
    }
    if (int(scans_ms_.size()) >= SCAN_CAP) {
        Refusal capped{429, QLatin1String(CODE_RATE_LIMITED), "too many scans, try again shortly", {}, 0};
        // The time until the oldest scan leaves the window, rounded up to whole seconds: 1500 ms
        // left gives 2. The loop above has removed expired scans, so the result is at least 1.
        capped.retry_after = int((SCAN_CAP_WINDOW_MS - (now_ms - scans_ms_.front()) + 999) / 1000);
        throw capped;
    }
    // Counted before the body is read, so a scan that is refused further down still uses up a
    // place.
    scans_ms_.push_back(now_ms);
    const wire::Json body = screener_side::body_of(r);
    ScanResult out;
    out.mode = text_member(body, "mode");
    out.template_id = int_member(body, "template_id");
    out.processor_ids = wire::parse_tree<QList<std::int64_t>>(body.value("processor_ids", wire::Json::array()));
    const TemplateDetail& filters = template_of(out.template_id);
    for (const std::int64_t id : std::as_const(out.processor_ids)) {
        out.rows += rank(out.mode, id, filters, now_ms);
    }
    // Taken before the cut below, so the client can tell that rows were left out. The limit grows
    // with scale_, in step with the copies rank() makes.
    out.total_found = out.rows.size();
    out.limit = 1000 * scale_;
    if (out.rows.size() > *out.limit) {
        out.rows.resize(*out.limit);
    }
    out.computed_at = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC);
    out.cache = CacheInfo{QStringLiteral("fresh"), 10};
    return ok(out);
}

HttpResponse ScreenerDesk::related(const HttpRequest& r, std::int64_t now_ms)
{
    const wire::Json body = screener_side::body_of(r);
    RelatedResult out;
    out.mode = text_member(body, "mode");
    const wire::Json leg = body.value("leg", wire::Json::object());
    out.leg = RelatedLeg{int_member(leg, "exchange_id"), text_member(leg, "ticker"), text_member(leg, "market_type"),
                         leg.contains("base_asset") ? text_member(leg, "base_asset") : QString()};
    const QList<Row> rows =
        rank(out.mode, int_member(body, "processor_id"), template_of(int_member(body, "template_id")), now_ms);
    // Keeps the rows in which either leg is the asked instrument, matched by exchange and ticker.
    // The market type is echoed in the answer but not compared.
    for (const Row& row : rows) {
        const bool has = std::any_of(row.legs.begin(), row.legs.end(), [&](const Leg& l) {
            return l.exchange_id == out.leg.exchange_id && l.ticker == out.leg.ticker;
        });
        if (has) {
            out.rows.append(row);
        }
    }
    out.options = {{QStringLiteral("cex_perp"), 1, QStringLiteral("perp_perp"), QStringLiteral("Perp / Perp")},
                   {QStringLiteral("cex_spot"), 2, QStringLiteral("perp_spot"), QStringLiteral("Perp / Spot")}};
    out.computed_at = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC);
    return ok(out);
}

// Answers with twelve funding episodes of one perpetual, newest first. The ticker must match the
// catalog symbol exactly, unlike in legs(), and an unknown one is refused with a 404.
HttpResponse ScreenerDesk::history(const HttpRequest& r, std::int64_t now_ms) const
{
    HistoryResult out;
    out.exchange_id = int_text(query_text(r, "exchange_id"));
    out.ticker = query_text(r, "ticker");
    const Catalog& cat = world_.catalog();
    int inst = -1;
    for (int i = 0; i < int(cat.instruments().size()); ++i) {
        const InstrumentDef& def = cat.instrument(i);
        if (def.perp() && def.exchange + 1 == out.exchange_id && def.symbol == out.ticker) {
            inst = i;
        }
    }
    if (inst < 0) {
        refuse(404, CODE_NOT_FOUND, "no such perpetual");
    }
    const Market& market = world_.market();
    const std::int64_t period_ms = std::int64_t(cat.instrument(inst).funding_h) * 3600'000;
    std::int64_t at = market.next_funding_ms(inst, now_ms);
    // Starts at the coming settlement and steps back one period at a time. With 8-hour funding the
    // last episode lies 88 hours before the first.
    for (int i = 0; i < 12; ++i, at -= period_ms) {
        HistoryEpisode e;
        e.funding_next = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
        // Samples the rate a millisecond before the settlement, while that period is still
        // running. The first settlement lies ahead, so min() uses the present moment for it.
        e.funding_rate = fixed(market.funding_rate(inst, std::min(at - 1, now_ms)) * 100, 6);
        e.period_hours = fixed(cat.instrument(inst).funding_h, 0);
        out.episodes.append(e);
    }
    return ok(out);
}

HttpResponse ScreenerDesk::legs(const HttpRequest& r) const
{
    const wire::Json body = screener_side::body_of(r);
    const Catalog& cat = world_.catalog();
    wire::Json answers = wire::Json::array();
    for (const auto& asked : body.value("legs", wire::Json::array())) {
        const QString exchange = text_member(asked, "exchange").toLower();
        const QString ticker = text_member(asked, "ticker").toUpper();
        const bool perp = text_member(asked, "market") == u"perp";
        // Stays null when nothing matches. Each asked leg gets exactly one answer, so the client
        // can pair them up by position.
        wire::Json found = nullptr;
        for (int i = 0; i < int(cat.instruments().size()); ++i) {
            const InstrumentDef& def = cat.instrument(i);
            const ExchangeDef& ex = cat.exchange_of(i);
            // Separators are ignored on both sides, so "BTCUSDT" finds "BTC-USDT" or "BTC_USDT".
            // The first match in catalog order wins.
            const QString plain = QString(def.symbol).remove(u'-').remove(u'_').toUpper();
            if (ex.code == exchange && def.perp() == perp &&
                (def.symbol.toUpper() == ticker || plain == QString(ticker).remove(u'-').remove(u'_'))) {
                LegInstrument leg{def.exchange + 1,
                                  ex.name,
                                  ex.code,
                                  def.symbol,
                                  perp ? QStringLiteral("perp") : QStringLiteral("spot"),
                                  QStringLiteral("https://") + ex.code + QStringLiteral(".example/trade/") +
                                      def.symbol};
                found = wire::to_json(leg);
                break;
            }
        }
        answers.push_back(std::move(found));
    }
    return ok_json(wire::Json{{"legs", std::move(answers)}});
}

// Finds the alert's pair in a fresh ranking and reads the value it watches. There is none when the
// pair is no longer ranked, or when its mode does not compute that metric, as with the funding
// difference on price rows.
std::optional<double> ScreenerDesk::metric(const StoredAlert& alert, std::int64_t now_ms) const
{
    const std::optional<Row> row = row_of(alert.identity, now_ms);
    if (!row) {
        return std::nullopt;
    }
    const QString code = alert.alert.metric.code.value_or(QString());
    const std::optional<Decimal>& value = code == u"spread_last_price" ? row->metrics.spread_last_pct
                                          : code == u"spread_bid_ask"  ? row->metrics.spread_bid_ask_pct
                                                                       : row->metrics.funding_diff_8h;
    return value ? std::optional<double>(value->to_double()) : std::nullopt;
}

// Checks each stored alert against the market at now_ms, queues an event for those that fire, and
// retires the finished ones. alerts() runs it before answering its list and events requests. The
// iterator is advanced by hand because an alert may be erased on the way.
void ScreenerDesk::fire_alerts(std::int64_t now_ms)
{
    for (auto it = alerts_.begin(); it != alerts_.end();) {
        StoredAlert& s = it->second;
        Alert& a = s.alert;
        // Inactive alerts skip the costly ranking; having no value, they cannot fire.
        const std::optional<double> value = a.is_active ? metric(s, now_ms) : std::nullopt;
        if (value) {
            a.current_value = fixed(*value, 6);
        }
        // A missing bound becomes an extreme number, so the comparisons below need no special
        // case.
        const double lower = a.trigger.lower ? a.trigger.lower->to_double() : -1e300;
        const double upper = a.trigger.upper ? a.trigger.upper->to_double() : 1e300;
        const QString type = a.type.code.value_or(QString());
        // One-sided conditions are strict, "in_range" includes its bounds: a value of 2 meets a
        // range of 1 to 2 but is not greater than 2.
        const bool met = value && (type == u"greater_than" ? *value > lower
                                   : type == u"less_than"  ? *value < upper
                                   : type == u"in_range"   ? *value >= lower && *value <= upper
                                                           : *value < lower || *value > upper);
        a.condition_met = value ? std::optional<bool>(met) : std::nullopt;
        const std::int64_t period_ms = a.repeat_period_minutes.value_or(5) * 60'000;
        // Zero means it has not fired since it was created or last switched. After that a one-time
        // alert is never due again, and a repeating one waits out its period, 5 minutes (300,000
        // ms) by default.
        const bool due = s.last_fired_ms == 0 || (a.is_repeat && now_ms - s.last_fired_ms >= period_ms);
        if (!met || !due) {
            ++it;
            continue;
        }
        s.last_fired_ms = now_ms;
        a.repeat_count = a.repeat_count.value_or(0) + 1;
        a.last_triggered_at = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC);
        AlertEvent e;
        e.id = next_event_++;
        e.at = a.last_triggered_at;
        e.alert_id = a.id;
        e.mode = a.mode;
        e.processor = a.processor;
        e.legs = a.legs;
        e.metric = a.metric;
        e.type = a.type;
        e.trigger = a.trigger;
        e.current_value = a.current_value;
        e.is_repeat = a.is_repeat;
        e.repeat_count = *a.repeat_count;
        e.repeat_limit = a.repeat_limit.value_or(0);
        events_.push_back(e);
        // Only the newest 200 events are kept; a client that polls too rarely misses the older
        // ones.
        while (events_.size() > 200) {
            events_.pop_front();
        }
        // A one-time alert is done after its first event, a repeating one when its count reaches
        // the limit. It is then erased, or kept as inactive if keep_after_done is set. The
        // references a and s die with the erase, so the event is copied out first.
        const bool done = !a.is_repeat || *a.repeat_count >= a.repeat_limit.value_or(60);
        if (done && !a.keep_after_done) {
            it = alerts_.erase(it);
            continue;
        }
        a.is_active = a.is_active && !done;
        ++it;
    }
}

// Routes by method and by the number of path parts. "events" and "options" are tested before the
// general two-part branch, which would read them as alert ids. What matches no branch ends in the
// 404 at the bottom.
HttpResponse ScreenerDesk::alerts(const HttpRequest& r, const QStringList& parts, std::int64_t now_ms)
{
    const QByteArray& m = r.method;
    const QString sub = parts.value(1);
    if (parts.size() == 2 && sub == u"events" && m == "GET") {
        fire_alerts(now_ms);
        AlertEventsResult out;
        const QString since = query_text(r, "since");
        const std::int64_t after = since.isEmpty() ? 0 : int_text(since);
        for (const AlertEvent& e : events_) {
            if (e.id > after) {
                out.events.append(e);
            }
        }
        // The last id given out, but never less than what the client sent, so its cursor cannot
        // move back. With next_event_ at 8 and since at 5, events 6 and 7 are returned and the
        // cursor is 7.
        out.cursor = std::max(after, next_event_ - 1);
        out.poll_seconds = 20;
        return ok(out);
    }
    if (parts.size() == 2 && sub == u"options" && m == "GET") {
        AlertOptions out;
        out.processor_id = int_text(query_text(r, "processor_id"));
        const bool rate = processor(out.processor_id).mode != QLatin1String(MODE_PRICE);
        for (std::int64_t id = 1; id <= std::int64_t(METRICS.size()); ++id) {
            AlertMetricOption option;
            static_cast<AlertMetric&>(option) = metric_of(id);
            option.available = rate ? id == 3 : id != 3;
            out.metrics.append(option);
        }
        for (std::int64_t id = 1; id <= std::int64_t(TYPES.size()); ++id) {
            out.types.append(type_of(id));
        }
        return ok(out);
    }
    if (parts.size() == 1 && m == "GET") {
        fire_alerts(now_ms);
        AlertsResult out;
        for (const auto& [id, s] : alerts_) {
            out.alerts.append(s.alert);
        }
        out.total = out.alerts.size();
        out.computed_at = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC);
        return ok(out);
    }
    if (parts.size() == 1 && m == "POST") {
        const wire::Json body = screener_side::body_of(r);
        // Inactive alerts that are still stored count towards the limit as well.
        if (int(alerts_.size()) >= MAX_ALERTS) {
            refuse(403, CODE_PLAN_LIMIT, "the plan allows no more alerts", R"({"plan":"pro"})");
        }
        StoredAlert s;
        s.identity = wire::parse_tree<Identity>(body.value("identity", wire::Json::object()));
        // The pair must be ranked at this moment, since the alert copies its mode, processor and
        // legs from the row.
        const std::optional<Row> row = row_of(s.identity, now_ms);
        if (!row) {
            refuse(404, CODE_NOT_FOUND, "no such pair");
        }
        Alert& a = s.alert;
        a.metric = metric_of(int_member(body, "metric_id"));
        a.type = type_of(int_member(body, "type_id"));
        a.trigger = trigger_of(body.value("trigger", wire::Json::object()), a.type);
        // Equal means the same pair, metric, condition and trigger, the last compared as
        // serialized text. Repeat settings are not looked at. The check comes before next_id_ is
        // advanced, so a refusal uses up no id.
        for (const auto& [id, other] : alerts_) {
            if (other.identity == s.identity && other.alert.metric.id == a.metric.id &&
                other.alert.type.id == a.type.id && wire::dump(other.alert.trigger) == wire::dump(a.trigger)) {
                refuse(409, CODE_DUPLICATE, "an equal alert exists");
            }
        }
        a.id = next_id_++;
        a.mode = row->mode;
        a.processor = row->processor;
        for (const Leg& leg : row->legs) {
            a.legs.append(AlertLeg{leg.exchange_id, leg.exchange, leg.ticker, leg.tv_ticker, leg.market_kind});
        }
        a.is_repeat = body.value("is_repeat", false);
        a.keep_after_done = body.value("keep_after_done", false);
        if (body.contains("repeat_period_minutes")) {
            a.repeat_period_minutes = int_member(body, "repeat_period_minutes");
        }
        a.repeat_limit = 60;
        a.repeat_count = 0;
        a.activated_at = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC);
        a.created_at = a.activated_at;
        a.expires_at = a.activated_at->addDays(30);
        alerts_.emplace(a.id, s);
        return ok(a);
    }
    if (parts.size() == 1 && m == "DELETE") {
        wire::Json out = {{"deleted", 0}};
        std::int64_t deleted = 0;
        // "inactive=1" takes precedence, and "ids" is then ignored. Otherwise each erase adds 0 or
        // 1, so unknown or repeated ids do not raise the count.
        if (query_text(r, "inactive") == u"1") {
            deleted = std::int64_t(std::erase_if(alerts_, [](const auto& e) { return !e.second.alert.is_active; }));
        } else {
            for (const QString& id : query_text(r, "ids").split(u',', Qt::SkipEmptyParts)) {
                deleted += std::int64_t(alerts_.erase(int_text(id)));
            }
        }
        out["deleted"] = deleted;
        return ok_json(out);
    }
    if (parts.size() == 2) {
        const auto it = alerts_.find(int_text(sub));
        if (it == alerts_.end()) {
            refuse(404, CODE_NOT_FOUND, "no such alert");
        }
        if (m == "DELETE") {
            alerts_.erase(it);
            return ok_json(wire::Json{{"deleted", true}});
        }
        if (m == "PATCH") {
            const wire::Json body = screener_side::body_of(r);
            Alert& a = it->second.alert;
            // Checked against the stored condition, which a PATCH cannot change. trigger_of()
            // throws before the assignment, so a refused trigger leaves the old one in place.
            if (body.contains("trigger")) {
                a.trigger = trigger_of(body["trigger"], a.type);
            }
            a.is_repeat = body.value("is_repeat", a.is_repeat);
            a.keep_after_done = body.value("keep_after_done", a.keep_after_done);
            if (body.contains("is_active")) {
                a.is_active = body["is_active"].get<bool>();
                // Forgets the last firing, so a reactivated alert, even a one-time one, can fire
                // at the next check without waiting out its period.
                it->second.last_fired_ms = 0;
            }
            if (body.contains("repeat_period_minutes")) {
                a.repeat_period_minutes = int_member(body, "repeat_period_minutes");
            }
            return ok(a);
        }
    }
    refuse(404, CODE_NOT_FOUND, "not found");
}

}  // namespace qv::standin
