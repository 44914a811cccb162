/*
 * Turns what is picked or typed in the screener's filter grids into requests, and turns a template
 * and the catalogue back into the values those grids show. A pair of bounds passes through
 * ordered_range before a builder writes it, and ids are written sorted and unique, so the order of
 * clicks does not change the body. In the other direction leg_grid_cells works per market type and
 * pair_grid_rows per processor. The last group matches catalogue exchanges and scan rows against
 * the core service's exchange list, with open_exchange making the decision for both.
 */
#include "qv_term_desktop/screens/screener/screener_filters.h"

#include <QRegularExpression>

#include <algorithm>

namespace qv::screens::screener {
namespace {

using wire::Json;

// Splits at each single space and keeps empty parts, so a doubled space would become an empty
// preset. Where a list below is broken over two literals, the space before the closing quote is
// what keeps 100000 and 150000 two values.
QStringList split(const char* values)
{
    return QString::fromLatin1(values).split(QLatin1Char(' '));
}

// Sorts a copy first, because std::unique drops only neighbouring repeats: 7, 3, 7 becomes [3, 7].
// An empty list still gives an array.
Json ids_json(const QList<std::int64_t>& ids)
{
    QList<std::int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    Json out = Json::array();
    for (std::int64_t id : sorted) {
        out.push_back(id);
    }
    return out;
}

// Keeps the caller's order and any repeats, unlike ids_json.
Json texts_json(const QStringList& texts)
{
    Json out = Json::array();
    for (const QString& text : texts) {
        out.push_back(text.toStdString());
    }
    return out;
}

// A bound travels as its fixed-point text; none leaves the key out.
void put_bound(Json& body, const char* key, const OptDecimal& value)
{
    // Tests presence, not value, so a bound of 0 is still written.
    if (value) {
        body[key] = value->to_plain_string();
    }
}

// Everything without the "_spot" ending counts as perp, an empty type included.
QString kind_of(const QString& market_type)
{
    return market_type.endsWith(QLatin1String("_spot")) ? QStringLiteral("spot") : QStringLiteral("perp");
}

// Scans to the end on purpose: when several entries name the same processor, the later one wins.
// The pointer leads into `entries`, so it must not outlive that list; null means the template has
// no entry for the processor.
template <class Entry>
const Entry* last_for(const QList<Entry>& entries, std::int64_t processor_id)
{
    const Entry* found = nullptr;
    for (const Entry& e : entries) {
        if (e.processor_id == processor_id) {
            found = &e;
        }
    }
    return found;
}

// A market listed twice takes its last list, not the union; one that is not listed gives an empty
// list.
QList<std::int64_t> ids_under(const qv::screener::IdsByMarket& by_market, const QString& market_type)
{
    QList<std::int64_t> ids;
    for (const auto& [market, list] : by_market) {
        if (market == market_type) {
            ids = list;
        }
    }
    return ids;
}

// Null says the catalogue does not know the mode, which differs from a known mode with an empty
// list. The pointer leads into the catalogue and is valid only while that stays unchanged.
const QList<qv::screener::ProcessorInfo>* processors_of(const Catalog& catalog, const QString& mode)
{
    for (const auto& [name, list] : catalog.processors) {
        if (name == mode) {
            return &list;
        }
    }
    return nullptr;
}

// Falls back from display name to code to the id in digits, treating empty text like a missing
// one, so a row never has a blank name.
QString processor_name(const qv::screener::ProcessorInfo& p)
{
    if (p.display_name && !p.display_name->isEmpty()) {
        return *p.display_name;
    }
    if (p.code && !p.code->isEmpty()) {
        return *p.code;
    }
    return QString::number(p.id);
}

// The exchange with this code if it is enabled and open for the kind, else null. An empty code is
// refused up front so that it cannot match an entry whose own code is empty.
const contracts::ExchangeView* open_exchange(const CoreExchanges& core, const QString& code, const QString& kind)
{
    if (code.isEmpty()) {
        return nullptr;
    }
    for (const contracts::ExchangeView& e : core) {
        if (e.code == code) {
            // The first entry with the code settles the answer; a later one with the same code is
            // not tried. Any kind other than "spot" is checked against the perp flag.
            const bool flag = kind == QLatin1String("spot") ? e.spot : e.perp;
            return e.enabled && flag ? &e : nullptr;
        }
    }
    return nullptr;
}

}  // namespace

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be local to this file. They are filled during static
// initialisation, so initialisers of globals in other files must not rely on them.
const QStringList VOLUME_MIN_PRESETS =
    split("1000 2000 3000 5000 7000 10000 12000 15000 20000 25000 30000 40000 50000 60000 70000 80000 90000 100000 "
          "150000 200000");
const QStringList VOLUME_MAX_PRESETS =
    split("10000 20000 30000 50000 75000 100000 150000 200000 250000 300000 400000 500000 750000 1000000 1500000 "
          "2000000 2500000 3000000");
const QStringList UPDATED_PRESETS = split("6 7 8 9 10 11 12 13 14");
const QStringList SPREAD_MIN_PRESETS = split("0.5 0.6 0.7 0.8 0.9 1 1.2 1.5 1.7 2 2.5 3 3.5 4 4.5 5 5.5 6");
const QStringList SPREAD_MAX_PRESETS = split("5 6 7 8 9 10 12 15 17 20 25 30 40 50 60 70 80 90 100");
const QStringList LIFETIME_MIN_PRESETS = split("1 2 3 4 5 6 7 8 9 10 15 20 25 30 40");
const QStringList LIFETIME_MAX_PRESETS = split("60 70 80 90 100 120 180 240 300 360 420 480 540 600 660 720");
const QStringList FUNDING_MIN_PRESETS = split("0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1 1.2 1.5 1.7 2 2.5 3");

// The length is checked before the pattern runs, and the pattern before Decimal::parse, so the
// parser sees only plain digits with a sign or point. " 1,5 " gives 1.5, and "5." and ".5" pass. A
// comma is never a thousands mark: "1,000" reads as 1.000, that is one, and "1,000.5" has two
// points and gives none.
OptDecimal parse_number(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (trimmed.isEmpty() || trimmed.size() > MAX_NUMBER_TEXT || !shape.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    return Decimal::parse(QStringView(trimmed));
}

// With one bound missing there is nothing to compare, so the other stays on the side it was given.
// Equal bounds are left alone.
std::pair<OptDecimal, OptDecimal> ordered_range(OptDecimal lower, OptDecimal upper)
{
    if (lower && upper && *upper < *lower) {
        std::swap(lower, upper);
    }
    return {std::move(lower), std::move(upper)};
}

FilterRequest exchanges_request(const QString& market_type, const QList<std::int64_t>& exchange_ids)
{
    return {QStringLiteral("exchanges"),
            Json{{"market_type", market_type.toStdString()}, {"exchange_ids", ids_json(exchange_ids)}}};
}

FilterRequest quotes_request(const QStringList& market_types, const QList<std::int64_t>& quote_ids)
{
    return {QStringLiteral("quotes"),
            Json{{"market_types", texts_json(market_types)}, {"quote_ids", ids_json(quote_ids)}}};
}

// A minimum of 1000 with a maximum of 500 is sent as min 500 and max 1000. Without bounds the body
// holds the market types alone.
FilterRequest volume_request(const QStringList& market_types, OptDecimal lower, OptDecimal upper)
{
    const auto [min, max] = ordered_range(std::move(lower), std::move(upper));
    Json body{{"market_types", texts_json(market_types)}};
    put_bound(body, "min", min);
    put_bound(body, "max", max);
    return {QStringLiteral("volume"), std::move(body)};
}

// The minutes travel as a JSON number, while the bounds of the other filters travel as text. No
// market type or processor is named in the body.
FilterRequest freshness_request(std::int64_t minutes)
{
    return {QStringLiteral("freshness"), Json{{"max_minutes", minutes}}};
}

FilterRequest spread_request(const QList<std::int64_t>& processor_ids, const QString& kind, OptDecimal lower,
                             OptDecimal upper)
{
    const auto [min, max] = ordered_range(std::move(lower), std::move(upper));
    Json body{{"processor_ids", ids_json(processor_ids)}, {"kind", kind.toStdString()}};
    put_bound(body, "min", min);
    put_bound(body, "max", max);
    return {QStringLiteral("spread"), std::move(body)};
}

// The bounds are in minutes and, though the template holds them as whole numbers, go out as
// decimal text under keys of their own, "min_minutes" and "max_minutes".
FilterRequest lifetime_request(const QList<std::int64_t>& processor_ids, OptDecimal lower, OptDecimal upper)
{
    const auto [min, max] = ordered_range(std::move(lower), std::move(upper));
    Json body{{"processor_ids", ids_json(processor_ids)}};
    put_bound(body, "min_minutes", min);
    put_bound(body, "max_minutes", max);
    return {QStringLiteral("lifetime"), std::move(body)};
}

FilterRequest funding_rate_request(const QList<std::int64_t>& processor_ids, OptDecimal lower)
{
    Json body{{"processor_ids", ids_json(processor_ids)}};
    put_bound(body, "min", lower);
    return {QStringLiteral("funding_rate"), std::move(body)};
}

// The bound here is a rate, not a time, hence the key "min_rate" where the funding rate filter
// uses "min".
FilterRequest funding_expiry_request(const QList<std::int64_t>& processor_ids, OptDecimal lowest_rate)
{
    Json body{{"processor_ids", ids_json(processor_ids)}};
    put_bound(body, "min_rate", lowest_rate);
    return {QStringLiteral("funding_expiry"), std::move(body)};
}

// Area i belongs to MARKET_TYPES[i]; the grid matches its columns to the areas by that index, so
// both must keep the same order.
std::array<LegArea, 4> leg_grid_cells(const TemplateDetail& tpl)
{
    std::array<LegArea, 4> areas;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        LegArea& area = areas[i];
        area.market_type = QString::fromLatin1(qv::screener::MARKET_TYPES[i]);
        area.exchange_ids = ids_under(tpl.exchanges, area.market_type);
        area.quote_ids = ids_under(tpl.quotes, area.market_type);
        for (const qv::screener::VolumeFilter& v : tpl.volume) {
            if (v.market_type == area.market_type) {
                // Assigned even when the entry has no range, so a later entry for the same market
                // also clears bounds taken from an earlier one.
                area.volume_min = v.range ? v.range->min : std::nullopt;
                area.volume_max = v.range ? v.range->max : std::nullopt;
            }
        }
    }
    return areas;
}

// Offers the exchanges whose type equals the part of the market type before the first underscore
// and whose flag for spot or perp is set. Only the exchange's type is lowered, so the market type
// has to be in lower case already.
std::vector<AreaExchange> area_exchanges(const Catalog& catalog, const QString& market_type)
{
    const QString type = market_type.section(QLatin1Char('_'), 0, 0);
    const bool spot = kind_of(market_type) == QLatin1String("spot");
    std::vector<AreaExchange> out;
    for (const qv::screener::ExchangeInfo& e : catalog.exchanges) {
        if (e.type().toLower() != type || !(spot ? e.spot : e.perp)) {
            continue;
        }
        QString name = e.name.value_or(QString());
        if (name.isEmpty()) {
            name = e.ticker_code.value_or(QString());
        }
        if (name.isEmpty()) {
            name = e.code.value_or(QString());
        }
        if (name.isEmpty()) {
            name = QString::number(e.id);
        }
        // A missing code becomes empty text, which open_exchange turns down, so such an exchange
        // is listed but never counted as tradable.
        out.emplace_back(name, e.id, e.code.value_or(QString()));
    }
    // Stable, so exchanges whose names differ only in case keep the catalogue's order.
    std::stable_sort(out.begin(), out.end(), [](const AreaExchange& a, const AreaExchange& b) {
        return std::get<0>(a).compare(std::get<0>(b), Qt::CaseInsensitive) < 0;
    });
    return out;
}

std::pair<QList<QuoteChoice>, QList<QuoteChoice>> quote_groups(const Catalog& catalog)
{
    QList<QuoteChoice> stable;
    QList<QuoteChoice> other;
    for (const qv::screener::QuoteInfo& q : catalog.quotes) {
        QString ticker = q.ticker.value_or(QString());
        if (ticker.isEmpty()) {
            ticker = QString::number(q.id);
        }
        (q.stablecoin ? stable : other) << QuoteChoice{ticker, q.id};
    }
    // Pairs compare by ticker and then by id, which gives quotes with the same ticker a fixed
    // order.
    std::sort(stable.begin(), stable.end());
    std::sort(other.begin(), other.end());
    return {stable, other};
}

// The catalogue decides which rows exist: a template entry for a processor outside the mode gets
// no row, and a processor without an entry gets a row with no bounds. Only the fields that belong
// to the mode are filled.
QList<PairGridRow> pair_grid_rows(const TemplateDetail& tpl, const QString& mode, const Catalog& catalog)
{
    QList<PairGridRow> rows;
    const auto* processors = processors_of(catalog, mode);
    if (!processors) {
        return rows;
    }
    for (const qv::screener::ProcessorInfo& p : *processors) {
        PairGridRow row;
        row.processor_id = p.id;
        row.name = processor_name(p);
        if (mode == QLatin1String(qv::screener::MODE_PRICE)) {
            if (const auto* s = last_for(tpl.spread, p.id)) {
                if (s->last) {
                    row.spread_min = s->last->min;
                    row.spread_max = s->last->max;
                }
                if (s->askbid) {
                    row.askbid_min = s->askbid->min;
                    row.askbid_max = s->askbid->max;
                }
            }
            if (const auto* l = last_for(tpl.lifetime, p.id)) {
                row.lifetime_min = l->min_minutes;
                row.lifetime_max = l->max_minutes;
            }
        } else if (mode == QLatin1String(qv::screener::MODE_RATE)) {
            if (const auto* f = last_for(tpl.funding_rate, p.id); f && f->range) {
                row.funding_min = f->range->min;
            }
        } else if (mode == QLatin1String(qv::screener::MODE_EXPIRY)) {
            if (const auto* f = last_for(tpl.funding_expiry, p.id)) {
                row.expiry_min_rate = f->min_rate;
            }
        }
        rows << row;
    }
    return rows;
}

QList<std::pair<QString, std::int64_t>> mode_processors(const Catalog& catalog, const QString& mode)
{
    QList<std::pair<QString, std::int64_t>> out;
    if (const auto* processors = processors_of(catalog, mode)) {
        for (const qv::screener::ProcessorInfo& p : *processors) {
            out.emplace_back(processor_name(p), p.id);
        }
    }
    return out;
}

// An exchange must pass both lists: offered by the catalogue for this market type, and enabled for
// its kind in the core service.
QSet<std::int64_t> tradable_exchange_ids(const Catalog& catalog, const CoreExchanges& core, const QString& market_type)
{
    QSet<std::int64_t> ids;
    const QString kind = kind_of(market_type);
    for (const auto& [name, id, code] : area_exchanges(catalog, market_type)) {
        if (open_exchange(core, code, kind)) {
            ids.insert(id);
        }
    }
    return ids;
}

// Looks at the first two legs only; a row with fewer gives false.
bool is_spot_spot(const qv::screener::Row& row)
{
    return row.legs.size() >= 2 && row.legs[0].market_kind == QLatin1String("spot") &&
           row.legs[1].market_kind == QLatin1String("spot");
}

// Needs a binding code and two legs that are not both spot. Each of the two must then be on an
// open exchange, and a perp leg must also have a quote the exchange trades. Legs after the second
// are not looked at.
bool is_row_tradable(const qv::screener::Row& row, const CoreExchanges& core)
{
    if (!row.binding_code || row.legs.size() < 2 || is_spot_spot(row)) {
        return false;
    }
    for (qsizetype i = 0; i < 2; ++i) {
        const qv::screener::Leg& leg = row.legs[i];
        const contracts::ExchangeView* exchange = open_exchange(core, leg.exchange_code, leg.market_kind);
        if (!exchange) {
            return false;
        }
        // A spot leg is done once its exchange is open; the quote list below concerns perps only.
        if (leg.market_kind == QLatin1String("spot")) {
            continue;
        }
        if (!leg.quote) {
            return false;
        }
        // An exchange that names no perp quotes trades USDT-quoted perps only.
        const QStringList quotes =
            exchange->perp_quotes.isEmpty() ? QStringList{QStringLiteral("USDT")} : QStringList(exchange->perp_quotes);
        // Case is ignored, so a leg quoted in "usdt" matches "USDT".
        if (!quotes.contains(*leg.quote, Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

}  // namespace qv::screens::screener
