/*
 * Answers screener requests from records held in memory and from the world's live market. The
 * request handler splits the path, picks a method by its first segment and passes the remaining
 * segments on. Those methods read bodies and queries through the small helpers at the top, which
 * refuse bad input by throwing, so the handler alone turns refusals into replies. Templates,
 * presets and blacklist items sit in maps keyed by id and draw their ids from one shared counter.
 * A record must be stored before a request can name its id, and the constructor stores the first
 * template so that one exists from the start.
 */
#include "server_screener.h"

#include "server_screener_internal.h"
#include "sim_world.h"

#include "qv_term_desktop/wire/tree.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <algorithm>
#include <cmath>

namespace qv::standin {

using namespace qv::screener;
using namespace screener_side;

namespace screener_side {

// An empty or blank body counts as an empty object, so the member checks of the caller decide what
// is lacking. An array or a bare value is refused with 422, which lets callers look up members
// without testing the type again.
wire::Json body_of(const HttpRequest& request)
{
    if (request.body.trimmed().isEmpty()) {
        return wire::Json::object();
    }
    // The view borrows the bytes of the request, which outlives this call.
    wire::Json body = wire::bounded_tree(std::string_view(request.body.constData(), std::size_t(request.body.size())));
    if (!body.is_object()) {
        refuse(422, CODE_BAD_REQUEST, "the body is not a JSON object");
    }
    return body;
}

// Takes JSON integers only: 3 passes, while 3.0, "3" and null are refused like a missing member.
std::int64_t int_member(const wire::Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer()) {
        refuse(422, CODE_BAD_REQUEST, std::string(key) + " must be an integer");
    }
    return it->get<std::int64_t>();
}

// A missing member, null or a number is refused, but an empty text passes.
QString text_member(const wire::Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        refuse(422, CODE_BAD_REQUEST, std::string(key) + " must be a text");
    }
    return QString::fromStdString(it->get<std::string>());
}

// For ids that arrive as text in a path or a query. Text that is not a whole number answers 404
// and not 422, because such an id names nothing that exists.
std::int64_t int_text(const QString& text)
{
    bool good = false;
    const std::int64_t value = text.toLongLong(&good);
    if (!good) {
        refuse(404, CODE_NOT_FOUND, "not found");
    }
    return value;
}

// A missing key yields an empty text, the same as a key sent without a value, so callers cannot
// tell the two apart.
QString query_text(const HttpRequest& request, const char* key)
{
    return request.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

// The lenient counterpart of text_member: a missing key, a value that is not a list, an empty list
// or a first entry that is not text gives an empty text and no refusal. Entries after the first
// are ignored.
QString first_text(const wire::Json& body, const char* key)
{
    const auto it = body.find(key);
    // The order of the tests matters: element 0 may be read only once the value is known to be a
    // list with entries.
    if (it == body.end() || !it->is_array() || it->empty() || !(*it)[0].is_string()) {
        return {};
    }
    return QString::fromStdString((*it)[0].get<std::string>());
}

}  // namespace screener_side

namespace {

// The limits below are both enforced by the request methods and published by meta(), so a change
// here moves the two together.
constexpr int MAX_FAVORITES = 50;
// Counted per mode: five presets of one mode leave room for presets of another.
constexpr int MAX_PRESETS = 5;
// Applies to one market's exchange list in a template: ten ids pass, eleven are refused.
constexpr int MAX_EXCHANGES = 10;

// One entry that is not an integer refuses the whole list. An empty list is valid here; callers
// that need an entry test for it themselves. Order and duplicates are kept.
QList<std::int64_t> ids_of(const wire::Json& list)
{
    QList<std::int64_t> out;
    if (!list.is_array()) {
        refuse(422, CODE_BAD_REQUEST, "an id list is expected");
    }
    for (const auto& v : list) {
        if (!v.is_number_integer()) {
            refuse(422, CODE_BAD_REQUEST, "ids must be integers");
        }
        out.append(v.get<std::int64_t>());
    }
    return out;
}

// Reads one end of a range. A missing or null member means that end is open. A value has to come
// as text, so "0.5" is read and the number 0.5 is refused.
std::optional<Decimal> bound(const wire::Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        refuse(422, CODE_BAD_REQUEST, std::string(key) + " must be a decimal text");
    }
    return Decimal::from_string(std::string_view(it->get_ref<const std::string&>()));
}

// Rounds to the nearest whole number, halves away from zero: "1.5" gives 2 and "1.4" gives 1. An
// open bound stays open.
std::optional<std::int64_t> whole(const wire::Json& body, const char* key)
{
    const std::optional<Decimal> d = bound(body, key);
    if (!d) {
        return std::nullopt;
    }
    return std::int64_t(std::llround(d->to_double()));
}

}  // namespace

// The world is kept by reference and must outlive the desk. A scale of zero or less is raised to
// 1.
ScreenerDesk::ScreenerDesk(const World& world, int scale) : world_(world), scale_(std::max(1, scale))
{
    // The flag at the end marks a spot second leg; catalog() turns it into the market type
    // cex_spot. The ids are the ones that clients send back in filters, presets and favourites.
    processors_ = {
        {1, QLatin1String(MODE_PRICE), QStringLiteral("perp_perp"), QStringLiteral("Perp / Perp"), false},
        {2, QLatin1String(MODE_PRICE), QStringLiteral("perp_spot"), QStringLiteral("Perp / Spot"), true},
        {3, QLatin1String(MODE_RATE), QStringLiteral("rate_perp_perp"), QStringLiteral("Perp / Perp"), false},
        {4, QLatin1String(MODE_EXPIRY), QStringLiteral("expiry_perp_perp"), QStringLiteral("Perp / Perp"), false}};
    // Template 1 is stored as the default. Since templates() refuses to delete the last one, the
    // map stays non-empty from here on.
    TemplateDetail first;
    first.id = next_id_++;
    first.name = QStringLiteral("Default");
    first.is_default = true;
    templates_.emplace(first.id, first);
}

bool ScreenerDesk::serves(const QString& path)
{
    // The slash in the prefix keeps a path such as /screeners out while the bare /screener is
    // still served.
    return path == u"/screener" || path.startsWith(u"/screener/");
}

HttpResponse ScreenerDesk::handle(const HttpRequest& r, std::int64_t now_ms)
{
    // Drops the leading "screener" segment: /screener/templates/7/name becomes templates, 7, name.
    // The methods below rely on this when they test the size of parts. Empty segments vanish, so a
    // trailing slash makes no difference.
    const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts).mid(1);
    // value(0) gives an empty text for the bare /screener path, where indexing would run past the
    // end; such a request then falls through to the 404.
    const QString head = parts.value(0);
    const QByteArray& m = r.method;
    try {
        if (head == u"meta" && m == "GET") {
            return ok(meta());
        }
        if (head == u"catalog" && m == "GET") {
            return ok(catalog());
        }
        if (head == u"templates") {
            return templates(r, parts);
        }
        if (head == u"presets") {
            return presets(r, parts);
        }
        if (head == u"scan" && m == "POST") {
            return scan(r, now_ms);
        }
        if (head == u"related" && m == "POST") {
            return related(r, now_ms);
        }
        if (head == u"favorites") {
            return favorites(r, parts, now_ms);
        }
        if (head == u"history" && m == "GET") {
            return history(r, now_ms);
        }
        if (head == u"legs" && m == "POST") {
            return legs(r);
        }
        if (head == u"alerts") {
            return alerts(r, parts, now_ms);
        }
        if (head == u"blacklist") {
            return blacklist(r);
        }
        // Also reached when the endpoint exists but the method does not fit, such as a GET on
        // scan.
        refuse(404, CODE_NOT_FOUND, "no such screener endpoint");
    } catch (const Refusal& refusal) {
        HttpResponse out{refusal.status, refusal_body(refusal.detail, refusal.code, refusal.params_json)};
        // The header is sent only with refusals that name a waiting time.
        if (refusal.retry_after > 0) {
            out.headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(refusal.retry_after)});
        }
        return out;
    } catch (const wire::ValidationError& error) {
        // Errors from reading the body tree end as a 422 with the reader's own message, so the
        // methods need no handling of their own.
        return HttpResponse{
            422, refusal_body(std::string("invalid body: ") + error.what(), QString::fromLatin1(CODE_BAD_REQUEST))};
    }
}

Meta ScreenerDesk::meta() const
{
    Meta out;
    for (std::size_t i = 0; i < MODES.size(); ++i) {
        // Mode ids are positions counted from 1; the code doubles as the display name.
        out.modes.append({std::int64_t(i + 1), QLatin1String(MODES[i]), QLatin1String(MODES[i]), std::nullopt});
    }
    out.plan.code = QStringLiteral("pro");
    out.plan.name = QStringLiteral("Pro");
    const auto limit = [](double value) { return PlanLimit{true, fixed(value, 0)}; };
    // An entry without a number, as for related_bundles, states no amount.
    out.plan.limits = {{QStringLiteral("max_favorites"), limit(MAX_FAVORITES)},
                       {QStringLiteral("max_alerts"), limit(MAX_ALERTS)},
                       {QStringLiteral("max_presets_per_arb_type"), limit(MAX_PRESETS)},
                       {QStringLiteral("related_bundles"), PlanLimit{true, std::nullopt}},
                       {QStringLiteral("max_exchanges_per_market"), limit(MAX_EXCHANGES)},
                       {QStringLiteral("min_spread"), PlanLimit{true, fixed(0, 0)}}};
    // The names in braces are sent as they stand; nothing is filled in here.
    out.texts = {
        {QStringLiteral("plan_unavailable"), QStringLiteral("The screener is not part of the {plan_name} plan")},
        {QStringLiteral("related_not_allowed"), QStringLiteral("Related bindings are not part of your plan")},
        {QStringLiteral("violations_intro"),
         QStringLiteral("The template {template_name} goes beyond the {plan_name} plan:")},
        {QStringLiteral("violation_min_spread"),
         QStringLiteral("lowest spread {current}% is below {required}% of {plan_name}")},
        {QStringLiteral("violation_max_exchanges"),
         QStringLiteral("{market}: {current} exchanges, {plan_name} allows {required}")}};
    out.profile.profile_id = 1;
    out.profile.uid = QStringLiteral("1000000001");
    return out;
}

// Groups the processors by mode in the order the modes first appear, then numbers market types and
// exchanges from 1 by their position.
screener::Catalog ScreenerDesk::catalog() const
{
    screener::Catalog out;
    for (const Processor& p : processors_) {
        auto it = std::find_if(out.processors.begin(), out.processors.end(),
                               [&](const auto& entry) { return entry.first == p.mode; });
        if (it == out.processors.end()) {
            out.processors.emplace_back(p.mode, QList<ProcessorInfo>());
            // Adding an entry can move the storage and leave the old iterator dangling, so it is
            // taken afresh.
            it = out.processors.end() - 1;
        }
        ProcessorInfo info;
        info.id = p.id;
        info.code = p.code;
        info.display_name = p.name;
        info.market_type_a = QStringLiteral("cex_perp");
        info.market_type_b = p.spot_second ? QStringLiteral("cex_spot") : QStringLiteral("cex_perp");
        it->second.append(info);
    }
    for (std::size_t i = 0; i < MARKET_TYPES.size(); ++i) {
        MarketTypeInfo type;
        type.id = std::int64_t(i + 1);
        type.code = QLatin1String(MARKET_TYPES[i]);
        // A code such as cex_perp is shown as CEX PERP.
        type.display_name = QString(QLatin1String(MARKET_TYPES[i])).replace(u'_', u' ').toUpper();
        out.market_types.append(type);
    }
    const auto& exchanges = world_.catalog().exchanges();
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        ExchangeInfo info;
        // The id is the position plus one, so exchanges[2] has id 3. blacklist() subtracts the one
        // again to find the exchange; both must change together.
        info.id = std::int64_t(i + 1);
        info.name = exchanges[i].name;
        info.code = exchanges[i].code;
        // The first three characters in capitals: a code "alpha" gives "ALP". A shorter code is
        // used whole.
        info.ticker_code = exchanges[i].code.left(3).toUpper();
        info.exchange_type = QStringLiteral("cex");
        info.perp = true;
        info.spot = exchanges[i].spot;
        info.funding_rate = true;
        info.funding_next = true;
        out.exchanges.append(info);
    }
    out.quotes.append({1, QStringLiteral("USDT"), true, false});
    return out;
}

// Never returns without a match: an unknown id is refused, so callers use the reference without a
// test.
const ScreenerDesk::Processor& ScreenerDesk::processor(std::int64_t id) const
{
    for (const Processor& p : processors_) {
        if (p.id == id) {
            return p;
        }
    }
    refuse(404, CODE_NOT_FOUND, "no such processor");
}

// The reference points into the map. It survives additions and removals of other templates, but
// not the removal of this one.
TemplateDetail& ScreenerDesk::template_of(std::int64_t id)
{
    const auto it = templates_.find(id);
    if (it == templates_.end()) {
        refuse(404, CODE_NOT_FOUND, "no such template");
    }
    return it->second;
}

// The number of path segments selects the operation: one for the collection, two for a template,
// three for its name or default mark, four for a filter. The template is looked up before the
// method is tested, so an unknown id answers 404 whatever was asked.
HttpResponse ScreenerDesk::templates(const HttpRequest& r, const QStringList& parts)
{
    const QByteArray& m = r.method;
    const auto summaries = [this] {
        TemplatesResult out;
        for (const auto& [id, t] : templates_) {
            out.templates.append(t);
        }
        return out;
    };
    if (parts.size() == 1) {
        if (m == "GET") {
            return ok(summaries());
        }
        if (m == "POST") {
            TemplateDetail fresh;
            // The number is taken before the name is checked, so a refused request uses it up. Ids
            // are unique but may have gaps.
            fresh.id = next_id_++;
            fresh.name = text_member(screener_side::body_of(r), "name");
            templates_.emplace(fresh.id, fresh);
            return ok(fresh);
        }
        refuse(404, CODE_NOT_FOUND, "not found");
    }
    const std::int64_t id = int_text(parts[1]);
    TemplateDetail& t = template_of(id);
    if (parts.size() == 2 && m == "GET") {
        return ok(t);
    }
    if (parts.size() == 2 && m == "DELETE") {
        // Keeps at least one template, which the choice of a new default below depends on.
        if (templates_.size() == 1) {
            refuse(409, CODE_BAD_REQUEST, "the last template cannot be deleted");
        }
        // Read before the erase, since t refers to the element that is about to go.
        const bool was_default = t.is_default;
        templates_.erase(id);
        if (was_default) {
            // The lowest remaining id takes over: with 1, 4 and 6 stored and 1 the default,
            // deleting 1 makes 4 the default.
            templates_.begin()->second.is_default = true;
        }
        return HttpResponse{204, {}};
    }
    if (parts.size() == 3 && parts[2] == u"name" && m == "PUT") {
        t.name = text_member(screener_side::body_of(r), "name");
        // The cast sends only the summary part, so the filters stay out of this reply.
        return ok(static_cast<const TemplateSummary&>(t));
    }
    if (parts.size() == 3 && parts[2] == u"default" && m == "POST") {
        // One pass sets the mark on the chosen template and clears it on the others, so exactly
        // one is the default. The summaries must be taken afterwards to show it.
        for (auto& [other, detail] : templates_) {
            detail.is_default = other == id;
        }
        TemplateDefaultResult out;
        out.template_id = id;
        out.templates = summaries().templates;
        return ok(out);
    }
    if (parts.size() == 4 && parts[2] == u"filters" && m == "PUT") {
        const wire::Json body = screener_side::body_of(r);
        const QString kind = parts[3];
        // A filter edit applies to the first id of the list: [3, 4] edits processor 3. A missing
        // list counts as empty and is refused.
        const auto first_id = [&](const char* key) {
            const QList<std::int64_t> list = ids_of(body.value(key, wire::Json::array()));
            if (list.isEmpty()) {
                refuse(422, CODE_BAD_REQUEST, std::string(key) + " is empty");
            }
            return list.first();
        };
        // Keeps at most one filter per processor by removing the old one before adding the new,
        // which therefore moves to the end of the list.
        const auto put = [](auto& list, auto filter) {
            list.removeIf([&](const auto& f) { return f.processor_id == filter.processor_id; });
            list.append(filter);
        };
        if (kind == u"exchanges" || kind == u"quotes") {
            const QString market = kind == u"exchanges" ? text_member(body, "market_type")
                                                        : screener_side::first_text(body, "market_types");
            const QList<std::int64_t> ids =
                ids_of(body.value(kind == u"exchanges" ? "exchange_ids" : "quote_ids", wire::Json::array()));
            // Tested before the map is touched, so a refused edit leaves the template as it was.
            if (kind == u"exchanges" && ids.size() > MAX_EXCHANGES) {
                refuse(403, CODE_PLAN_LIMIT, "too many exchanges for the plan", R"({"plan":"pro"})");
            }
            IdsByMarket& map = kind == u"exchanges" ? t.exchanges : t.quotes;
            // The new list replaces the market's old one and is not merged with it. An empty list
            // is stored as an entry too.
            std::erase_if(map, [&](const auto& entry) { return entry.first == market; });
            map.emplace_back(market, ids);
        } else if (kind == u"volume") {
            VolumeFilter f;
            f.market_type = screener_side::first_text(body, "market_types");
            // Both bounds are read before the old filter is removed. With only "min" sent, the
            // upper end is open, even if the replaced filter had one.
            f.range = Range{bound(body, "min"), bound(body, "max")};
            t.volume.removeIf([&](const VolumeFilter& v) { return v.market_type == f.market_type; });
            t.volume.append(f);
        } else if (kind == u"freshness") {
            // The whole list is replaced by one entry. Leaving out max_minutes stores an entry
            // without a limit, whereas an explicit null is refused as not an integer.
            t.freshness = {
                FreshnessFilter{std::nullopt, body.contains("max_minutes")
                                                  ? std::optional<std::int64_t>(int_member(body, "max_minutes"))
                                                  : std::nullopt}};
        } else if (kind == u"spread") {
            SpreadFilter f;
            f.processor_id = first_id("processor_ids");
            // Starts from the stored filter because an edit carries only one of its two ranges. If
            // a last range is stored and an askbid range arrives, the copy keeps the last range
            // through the replacement.
            const auto old = std::find_if(t.spread.begin(), t.spread.end(),
                                          [&](const SpreadFilter& s) { return s.processor_id == f.processor_id; });
            if (old != t.spread.end()) {
                f = *old;
            }
            // Both ends of the chosen range are overwritten, so a bound left out becomes open. A
            // kind other than askbid sets the last range.
            const Range range{bound(body, "min"), bound(body, "max")};
            (text_member(body, "kind") == u"askbid" ? f.askbid : f.last) = range;
            put(t.spread, f);
        } else if (kind == u"lifetime") {
            put(t.lifetime,
                LifetimeFilter{first_id("processor_ids"), whole(body, "min_minutes"), whole(body, "max_minutes")});
        } else if (kind == u"funding_rate") {
            // Only a lower bound is read; the upper end stays open.
            put(t.funding_rate, FundingRateFilter{first_id("processor_ids"), Range{bound(body, "min"), std::nullopt}});
        } else if (kind == u"funding_expiry") {
            put(t.funding_expiry, FundingExpiryFilter{first_id("processor_ids"), bound(body, "min_rate")});
        } else {
            refuse(404, CODE_NOT_FOUND, "no such filter kind");
        }
        return ok(t);
    }
    refuse(404, CODE_NOT_FOUND, "not found");
}

HttpResponse ScreenerDesk::presets(const HttpRequest& r, const QStringList& parts)
{
    const QByteArray& m = r.method;
    if (parts.size() == 1 && m == "GET") {
        PresetsResult out;
        out.mode = query_text(r, "mode");
        for (const auto& [id, p] : presets_) {
            if (p.mode == out.mode) {
                out.presets.append(p);
            }
        }
        return ok(out);
    }
    if (parts.size() == 1 && m == "POST") {
        const wire::Json body = screener_side::body_of(r);
        Preset p;
        p.mode = text_member(body, "mode");
        // Presets of the same mode are counted before an id is drawn: with four stored a fifth is
        // accepted, with five the request gets 403.
        const auto same_mode = std::count_if(presets_.begin(), presets_.end(),
                                             [&](const auto& entry) { return entry.second.mode == p.mode; });
        if (same_mode >= MAX_PRESETS) {
            refuse(403, CODE_PLAN_LIMIT, "the plan allows no more presets of this mode", R"({"plan":"pro"})");
        }
        p.id = next_id_++;
        p.name = text_member(body, "name");
        p.processor_ids = ids_of(body.value("processor_ids", wire::Json::array()));
        presets_.emplace(p.id, p);
        return ok(p);
    }
    if (parts.size() == 2) {
        // Looked up before the method is tested, so an unknown id answers 404 for any method.
        const auto it = presets_.find(int_text(parts[1]));
        if (it == presets_.end()) {
            refuse(404, CODE_NOT_FOUND, "no such preset");
        }
        if (m == "DELETE") {
            presets_.erase(it);
            return HttpResponse{204, {}};
        }
        if (m == "PUT") {
            const wire::Json body = screener_side::body_of(r);
            // Only the members sent are changed: a body with just a name keeps the processor ids.
            // The mode stays as it was created.
            if (body.contains("name")) {
                it->second.name = text_member(body, "name");
            }
            if (body.contains("processor_ids")) {
                it->second.processor_ids = ids_of(body["processor_ids"]);
            }
            return ok(it->second);
        }
    }
    refuse(404, CODE_NOT_FOUND, "not found");
}

HttpResponse ScreenerDesk::favorites(const HttpRequest& r, const QStringList& parts, std::int64_t now_ms)
{
    if (parts.size() == 2 && parts[1] == u"toggle" && r.method == "POST") {
        const wire::Json body = screener_side::body_of(r);
        const Identity identity = wire::parse_tree<Identity>(body.value("identity", wire::Json::object()));
        FavoriteToggle out;
        out.identity = identity;
        // The removal is half of the toggle and also the test: a count of zero means the identity
        // was not a favourite, so it is added. The limit applies only on that path, so a full list
        // can still be reduced.
        if (favorites_.removeAll(identity) == 0) {
            if (favorites_.size() >= MAX_FAVORITES) {
                refuse(403, CODE_PLAN_LIMIT, "the plan allows no more favourites", R"({"plan":"pro"})");
            }
            favorites_.append(identity);
            out.favorite = true;
        }
        return ok(out);
    }
    if (parts.size() == 1 && r.method == "GET") {
        FavoritesResult out;
        out.mode = query_text(r, "mode");
        // Empty pieces are skipped, so "1,,2" gives 1 and 2. No ids at all means no narrowing by
        // processor in the loop below.
        for (const QString& id : query_text(r, "processor_ids").split(u',', Qt::SkipEmptyParts)) {
            out.processor_ids.append(int_text(id));
        }
        // The const view keeps the loop from detaching the list.
        for (const Identity& identity : std::as_const(favorites_)) {
            if (!out.processor_ids.isEmpty() && !out.processor_ids.contains(identity.processor_id)) {
                continue;
            }
            if (processor(identity.processor_id).mode != out.mode) {
                continue;
            }
            // Rows are worked out afresh at now_ms. A favourite without a row at that time is left
            // out of the reply but stays stored.
            if (std::optional<Row> row = row_of(identity, now_ms)) {
                row->favorite = true;
                out.rows.append(*row);
            }
        }
        out.computed_at = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC);
        return ok(out);
    }
    refuse(404, CODE_NOT_FOUND, "not found");
}

// The stored item holds only a display text, so the exchange id and ticker are compared through
// blacklist_keys_. Both maps must hold the same ids, because at() throws on a missing one. The
// ticker comparison is case-sensitive.
bool ScreenerDesk::blacklisted(const QString& market_kind, std::int64_t exchange_id, const QString& ticker) const
{
    for (const auto& [id, item] : blacklist_) {
        const auto& key = blacklist_keys_.at(id);
        if (item.market_kind == market_kind && key.first == exchange_id && key.second == ticker) {
            return true;
        }
    }
    return false;
}

HttpResponse ScreenerDesk::blacklist(const HttpRequest& r)
{
    if (r.method == "GET") {
        BlacklistResult out;
        for (const auto& [id, item] : blacklist_) {
            out.items.append(item);
        }
        return ok(out);
    }
    const wire::Json body = screener_side::body_of(r);
    if (r.method == "POST") {
        BlacklistAdded out;
        out.item.market_kind = text_member(body, "market_kind");
        out.item.exchange_id = int_member(body, "exchange_id");
        out.item.ticker = text_member(body, "ticker");
        const auto& exchanges = world_.catalog().exchanges();
        // Checked before the subtraction below, which would otherwise index outside the list for 0
        // or for an id past the end.
        if (out.item.exchange_id < 1 || out.item.exchange_id > std::int64_t(exchanges.size())) {
            refuse(404, CODE_NOT_FOUND, "no such exchange");
        }
        out.item.display =
            exchanges[std::size_t(out.item.exchange_id - 1)].name + QStringLiteral(":") + out.item.ticker;
        // Adding the same market again stores nothing and draws no id; the reply still carries the
        // item, with added false.
        out.added = !blacklisted(out.item.market_kind, out.item.exchange_id, out.item.ticker);
        if (out.added) {
            // No request time is passed to this method, so the stamp comes from the world's clock.
            BlacklistItem item{next_id_++, out.item.market_kind, out.item.display,
                               QDateTime::fromMSecsSinceEpoch(world_.now_ms(), Qt::UTC)};
            blacklist_.emplace(item.id, item);
            blacklist_keys_.emplace(item.id, std::make_pair(out.item.exchange_id, out.item.ticker));
        }
        return ok(out);
    }
    if (r.method == "DELETE") {
        Removed out;
        // A missing list removes nothing and is not refused.
        for (const auto& entry : body.value("items", wire::Json::array())) {
            const std::int64_t id = int_member(entry, "id");
            const auto it = blacklist_.find(id);
            // The id and the market kind must both match; otherwise the entry is passed over and
            // not counted. The kind is read only once the id is found, so it may be missing from
            // an entry whose id is unknown.
            if (it != blacklist_.end() && it->second.market_kind == text_member(entry, "market_kind")) {
                blacklist_.erase(it);
                // Erased together with the item to keep the two maps in step.
                blacklist_keys_.erase(id);
                ++out.removed;
            }
        }
        return ok(out);
    }
    refuse(404, CODE_NOT_FOUND, "not found");
}

}  // namespace qv::standin
