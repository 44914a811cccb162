// The operations of the screener client: what each sends and which record it reads.

#include "qv_term_desktop/runtime/screener/screener_client.h"

#include "qv_term_desktop/wire/tree.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <algorithm>
#include <stdexcept>

namespace qv::screener {

namespace {

using Json = qv::account::Json;
using qv::account::utf8;

// Joins the parts as they stand, so the prefix must bring its own closing slash:
// "/screener/templates/", 7 and "/name" give "/screener/templates/7/name". Without a suffix the
// path ends at the number.
QString id_path(const char* prefix, std::int64_t id, const char* suffix = "")
{
    return QLatin1String(prefix) + QString::number(id) + QLatin1String(suffix);
}

Json ids(const QList<std::int64_t>& list)
{
    // Made an array from the start, because a default Json is null: an empty list must go out as
    // [] and not as null.
    Json out = Json::array();
    for (const std::int64_t id : list) {
        out.push_back(id);
    }
    return out;
}

// Writes 3, 5 and 8 as "3,5,8" for a query parameter. An empty list gives an empty text, so
// favorites and delete_alerts test for emptiness before they call this.
QString joined(const QList<std::int64_t>& list)
{
    QStringList parts;
    for (const std::int64_t id : list) {
        parts.append(QString::number(id));
    }
    return parts.join(QLatin1Char(','));
}

// toggle_favorite and create_alert both send a pair through here, so the service sees the same
// five keys from either; a key changed here changes both requests.
Json identity_json(const Identity& identity)
{
    return Json{{"processor_id", identity.processor_id},
                {"ticker_max", utf8(identity.ticker_max)},
                {"exchange_id_max", identity.exchange_id_max},
                {"ticker_min", utf8(identity.ticker_min)},
                {"exchange_id_min", identity.exchange_id_min}};
}

// The members that are not null, in the given order; a decimal as the text of its digits.
Json trigger_json(const TriggerMap& trigger)
{
    // Starts as an object so that a trigger with no set member is still sent as {} rather than
    // null.
    Json out = Json::object();
    for (const auto& [key, value] : trigger) {
        if (const auto* d = std::get_if<Decimal>(&value)) {
            // Text keeps the exact decimal digits, which a JSON number read as a double could
            // round.
            out[utf8(key)] = d->to_plain_string();
        } else if (const auto* f = std::get_if<double>(&value)) {
            out[utf8(key)] = *f;
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            out[utf8(key)] = *i;
        }
    }
    return out;
}

// The reader is bounded by itself: a record is read only as deep as its declaration, members it
// does not name are skipped without recursion, and free JSON is refused past its depth limit. A
// scan of thousands of rows is read on every refresh, so the bytes are not walked twice.
template <class T>
T read_record(const QByteArray& bytes)
{
    return wire::parse<T>(bytes);
}

std::int64_t deleted_count(const QByteArray& bytes)
{
    const Deleted answer = read_record<Deleted>(bytes);
    // The member is held as raw JSON, so its type is checked here, before count() turns it into a
    // number. True or 3 passes; null, "3" or 2.5 raises a ValidationError instead of passing for a
    // count.
    if (!answer.deleted.is_boolean() && !answer.deleted.is_number_integer()) {
        throw wire::ValidationError("deleted", "int", "should be an integer or a boolean");
    }
    return answer.count();
}

}  // namespace

// The path that typed operations share: request() yields the raw bytes and read_record turns them
// into T, so both transport and shape failures reach whoever awaits the task. The arguments are
// taken by value because the coroutine may suspend after its caller's temporaries are gone.
template <class T>
async::Task<T> ScreenerApiClient::read(QByteArray method, QString path, QueryItems query, std::optional<Json> body)
{
    async::Task<QByteArray> call = request(std::move(method), std::move(path), std::move(query), std::move(body));
    const QByteArray bytes = co_await std::move(call);
    co_return read_record<T>(bytes);
}

// Not a coroutine itself: it passes on the task that read() made. Operations below become
// coroutines only where they must await, for example to unwrap a reply.
async::Task<Meta> ScreenerApiClient::meta()
{
    return read<Meta>("GET", QStringLiteral("/screener/meta"));
}

async::Task<Catalog> ScreenerApiClient::catalog()
{
    return read<Catalog>("GET", QStringLiteral("/screener/catalog"));
}

async::Task<QList<TemplateSummary>> ScreenerApiClient::templates()
{
    // The reply wraps the list in an object, so it is read as a TemplatesResult and awaited here,
    // and the caller gets just the list.
    async::Task<TemplatesResult> call = read<TemplatesResult>("GET", QStringLiteral("/screener/templates"));
    co_return (co_await std::move(call)).templates;
}

async::Task<TemplateDetail> ScreenerApiClient::get_template(std::int64_t template_id)
{
    return read<TemplateDetail>("GET", id_path("/screener/templates/", template_id));
}

async::Task<TemplateDetail> ScreenerApiClient::create_template(QString name)
{
    // The empty braces stand for a query without items; the name travels in the JSON body.
    return read<TemplateDetail>("POST", QStringLiteral("/screener/templates"), {}, Json{{"name", utf8(name)}});
}

async::Task<TemplateSummary> ScreenerApiClient::rename_template(std::int64_t template_id, QString name)
{
    return read<TemplateSummary>("PUT", id_path("/screener/templates/", template_id, "/name"), {},
                                 Json{{"name", utf8(name)}});
}

// Calls request() directly because the reply's content is not read: the task ends without a value,
// and only a failed request is reported. It is still awaited, so that this failure reaches the
// caller.
async::Task<> ScreenerApiClient::delete_template(std::int64_t template_id)
{
    async::Task<QByteArray> call = request("DELETE", id_path("/screener/templates/", template_id));
    co_await std::move(call);
}

// Returns the list of templates that the service answers with, not just the chosen one, so a
// caller can replace its whole list from this one reply.
async::Task<QList<TemplateSummary>> ScreenerApiClient::set_default_template(std::int64_t template_id)
{
    async::Task<TemplateDefaultResult> call =
        read<TemplateDefaultResult>("POST", id_path("/screener/templates/", template_id, "/default"));
    co_return (co_await std::move(call)).templates;
}

async::Task<TemplateDetail> ScreenerApiClient::update_filter(std::int64_t template_id, QString kind, Json body)
{
    const std::string name = utf8(kind);
    // The kind becomes part of the path, so a word outside FILTER_KINDS is refused before a
    // request is made. The comparison is exact, including case.
    if (std::find(FILTER_KINDS.begin(), FILTER_KINDS.end(), std::string_view(name)) == FILTER_KINDS.end()) {
        throw std::invalid_argument("unknown filter kind: " + name);
    }
    async::Task<TemplateDetail> call = read<TemplateDetail>(
        "PUT", id_path("/screener/templates/", template_id, "/filters/") + kind, {}, std::move(body));
    // Awaiting here, instead of returning the inner task, makes this function a coroutine, so the
    // invalid_argument above arrives through the task like a failed request and is not thrown
    // straight out of the call.
    co_return co_await std::move(call);
}

async::Task<QList<Preset>> ScreenerApiClient::presets(QString mode)
{
    async::Task<PresetsResult> call =
        read<PresetsResult>("GET", QStringLiteral("/screener/presets"), {{QStringLiteral("mode"), mode}});
    co_return (co_await std::move(call)).presets;
}

async::Task<Preset> ScreenerApiClient::create_preset(QString mode, QString name, QList<std::int64_t> processor_ids)
{
    return read<Preset>("POST", QStringLiteral("/screener/presets"), {},
                        Json{{"mode", utf8(mode)}, {"name", utf8(name)}, {"processor_ids", ids(processor_ids)}});
}

// Sends only what the caller gave. A new name "A" for preset 4 without processors becomes PUT
// "/screener/presets/4" with {"name": "A"}. A given but empty processor list is different from
// none: it is sent as [].
async::Task<Preset> ScreenerApiClient::update_preset(std::int64_t preset_id, std::optional<QString> name,
                                                     std::optional<QList<std::int64_t>> processor_ids)
{
    Json body = Json::object();
    if (name) {
        body["name"] = utf8(*name);
    }
    if (processor_ids) {
        body["processor_ids"] = ids(*processor_ids);
    }
    return read<Preset>("PUT", id_path("/screener/presets/", preset_id), {}, std::move(body));
}

async::Task<> ScreenerApiClient::delete_preset(std::int64_t preset_id)
{
    // As in delete_template, the reply is awaited for its failure alone and its bytes are dropped.
    async::Task<QByteArray> call = request("DELETE", id_path("/screener/presets/", preset_id));
    co_await std::move(call);
}

async::Task<ScanResult> ScreenerApiClient::scan(QString mode, QList<std::int64_t> processor_ids,
                                                std::int64_t template_id)
{
    // The processor list is always part of the body, an empty one as [], whereas favorites leaves
    // an empty list out of its query.
    return read<ScanResult>(
        "POST", QStringLiteral("/screener/scan"), {},
        Json{{"mode", utf8(mode)}, {"processor_ids", ids(processor_ids)}, {"template_id", template_id}});
}

async::Task<RelatedResult> ScreenerApiClient::related(QString mode, std::int64_t template_id, std::int64_t processor_id,
                                                      std::int64_t exchange_id, QString ticker, QString market_type,
                                                      QString base_asset)
{
    // A braced list of pairs that each begin with a string becomes a JSON object, so this is one
    // object with four keys, nested below under "leg".
    Json leg = {{"exchange_id", exchange_id},
                {"ticker", utf8(ticker)},
                {"market_type", utf8(market_type)},
                {"base_asset", utf8(base_asset)}};
    return read<RelatedResult>("POST", QStringLiteral("/screener/related"), {},
                               Json{{"mode", utf8(mode)},
                                    {"template_id", template_id},
                                    {"processor_id", processor_id},
                                    {"leg", std::move(leg)}});
}

async::Task<FavoritesResult> ScreenerApiClient::favorites(QString mode,
                                                          std::optional<QList<std::int64_t>> processor_ids)
{
    QueryItems query = {{QStringLiteral("mode"), mode}};
    // No list and an empty list are treated alike: the parameter is left out. Processors 3 and 5
    // are sent as the single value "3,5".
    if (processor_ids && !processor_ids->isEmpty()) {
        query.append({QStringLiteral("processor_ids"), joined(*processor_ids)});
    }
    return read<FavoritesResult>("GET", QStringLiteral("/screener/favorites"), std::move(query));
}

// The body names the pair but not a wanted state, so sending the same call twice is not the same
// as sending it once.
async::Task<FavoriteToggle> ScreenerApiClient::toggle_favorite(Identity identity)
{
    return read<FavoriteToggle>("POST", QStringLiteral("/screener/favorites/toggle"), {},
                                Json{{"identity", identity_json(identity)}});
}

async::Task<HistoryResult> ScreenerApiClient::history(std::int64_t exchange_id, QString ticker)
{
    return read<HistoryResult>(
        "GET", QStringLiteral("/screener/history"),
        {{QStringLiteral("exchange_id"), QString::number(exchange_id)}, {QStringLiteral("ticker"), ticker}});
}

async::Task<QList<std::optional<LegInstrument>>> ScreenerApiClient::legs(QList<LegKey> keys)
{
    // The keys are sent in the order given, and ScreenerSession::instruments matches the answers
    // to them by position, so this order must not change.
    Json list = Json::array();
    for (const LegKey& k : keys) {
        list.push_back({{"exchange", utf8(k.exchange)}, {"ticker", utf8(k.ticker)}, {"market", utf8(k.market)}});
    }
    async::Task<QByteArray> call =
        request("POST", QStringLiteral("/screener/legs"), {}, Json{{"legs", std::move(list)}});
    // The bytes stay in a local because they are read twice: first as a plain tree to check the
    // shape, then as the record.
    const QByteArray bytes = co_await std::move(call);
    // Only an explicit null is a leg the screener does not know; a reply of another shape is a
    // failure, so that one bad reply is not remembered as misses.
    const Json tree = wire::bounded_tree_or_throw(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // The order of the tests matters: contains() needs an object to find a key in, and [] on a
    // const tree must not be used with a missing key. The check is made here because the
    // LegsAnswer schema does not mark "legs" as REQUIRED.
    if (!tree.is_object() || !tree.contains("legs") || !tree["legs"].is_array()) {
        throw wire::ValidationError("legs", "missing", "the reply has no list of legs");
    }
    co_return read_record<LegsAnswer>(bytes).legs;
}

async::Task<AlertsResult> ScreenerApiClient::alerts()
{
    return read<AlertsResult>("GET", QStringLiteral("/screener/alerts"));
}

async::Task<AlertOptions> ScreenerApiClient::alert_options(std::int64_t processor_id, std::optional<AlertPair> pair)
{
    QueryItems query = {{QStringLiteral("processor_id"), QString::number(processor_id)}};
    if (pair) {
        // The max side of the pair is sent as "a" and the min side as "b". All four items go
        // together or not at all; without a pair only the processor is named.
        query.append({QStringLiteral("exchange_id_a"), QString::number(pair->exchange_id_max)});
        query.append({QStringLiteral("ticker_a"), pair->ticker_max});
        query.append({QStringLiteral("exchange_id_b"), QString::number(pair->exchange_id_min)});
        query.append({QStringLiteral("ticker_b"), pair->ticker_min});
    }
    return read<AlertOptions>("GET", QStringLiteral("/screener/alerts/options"), std::move(query));
}

async::Task<AlertEventsResult> ScreenerApiClient::alert_events(std::optional<std::int64_t> since)
{
    QueryItems query;
    // Tests whether a value was given, not whether it is nonzero, so 0 is sent as since=0 while no
    // value leaves the parameter out.
    if (since) {
        query.append({QStringLiteral("since"), QString::number(*since)});
    }
    return read<AlertEventsResult>("GET", QStringLiteral("/screener/alerts/events"), std::move(query));
}

async::Task<Alert> ScreenerApiClient::create_alert(Identity identity, std::int64_t metric_id, std::int64_t type_id,
                                                   TriggerMap trigger, bool is_repeat,
                                                   std::optional<std::int64_t> repeat_period_minutes,
                                                   bool keep_after_done)
{
    Json body = {{"identity", identity_json(identity)}, {"metric_id", metric_id}, {"type_id", type_id},
                 {"trigger", trigger_json(trigger)},    {"is_repeat", is_repeat}, {"keep_after_done", keep_after_done}};
    // The period is added only when set, so the key is absent rather than null otherwise. The
    // other six members are always sent.
    if (repeat_period_minutes) {
        body["repeat_period_minutes"] = *repeat_period_minutes;
    }
    return read<Alert>("POST", QStringLiteral("/screener/alerts"), {}, std::move(body));
}

// Builds a partial change: each test asks whether the field was given, not what it holds. With
// only is_active given as false, the body is {"is_active": false} and the other settings are not
// mentioned. With nothing given, {} is sent.
async::Task<Alert> ScreenerApiClient::update_alert(std::int64_t alert_id, AlertChanges fields)
{
    Json body = Json::object();
    if (fields.trigger) {
        body["trigger"] = trigger_json(*fields.trigger);
    }
    if (fields.is_repeat) {
        body["is_repeat"] = *fields.is_repeat;
    }
    if (fields.keep_after_done) {
        body["keep_after_done"] = *fields.keep_after_done;
    }
    if (fields.is_active) {
        body["is_active"] = *fields.is_active;
    }
    if (fields.repeat_period_minutes) {
        body["repeat_period_minutes"] = *fields.repeat_period_minutes;
    }
    return read<Alert>("PATCH", id_path("/screener/alerts/", alert_id), {}, std::move(body));
}

// Returns how many alerts the service reports as deleted, through the same check of the answer as
// the two bulk deletions below.
async::Task<std::int64_t> ScreenerApiClient::delete_alert(std::int64_t alert_id)
{
    async::Task<QByteArray> call = request("DELETE", id_path("/screener/alerts/", alert_id));
    co_return deleted_count(co_await std::move(call));
}

async::Task<std::int64_t> ScreenerApiClient::delete_alerts(QList<std::int64_t> alert_ids)
{
    // Ends before any request: with no ids there is nothing to name in the query. Alerts 4 and 9
    // would be sent as ids=4,9.
    if (alert_ids.isEmpty()) {
        co_return 0;
    }
    async::Task<QByteArray> call =
        request("DELETE", QStringLiteral("/screener/alerts"), {{QStringLiteral("ids"), joined(alert_ids)}});
    co_return deleted_count(co_await std::move(call));
}

async::Task<std::int64_t> ScreenerApiClient::delete_inactive_alerts()
{
    async::Task<QByteArray> call =
        request("DELETE", QStringLiteral("/screener/alerts"), {{QStringLiteral("inactive"), QStringLiteral("1")}});
    co_return deleted_count(co_await std::move(call));
}

async::Task<BlacklistResult> ScreenerApiClient::blacklist()
{
    return read<BlacklistResult>("GET", QStringLiteral("/screener/blacklist"));
}

async::Task<BlacklistAdded> ScreenerApiClient::add_blacklist(QString market_kind, std::int64_t exchange_id,
                                                             QString ticker)
{
    return read<BlacklistAdded>(
        "POST", QStringLiteral("/screener/blacklist"), {},
        Json{{"market_kind", utf8(market_kind)}, {"exchange_id", exchange_id}, {"ticker", utf8(ticker)}});
}

async::Task<std::int64_t> ScreenerApiClient::remove_blacklist(QList<BlacklistRef> items)
{
    // With nothing to remove the answer is 0 and no request is made.
    if (items.isEmpty()) {
        co_return 0;
    }
    Json list = Json::array();
    for (const BlacklistRef& item : items) {
        list.push_back({{"market_kind", utf8(item.market_kind)}, {"id", item.id}});
    }
    // The items go in the body of the DELETE, since each needs both a market kind and an id, which
    // a plain list of numbers could not carry.
    async::Task<Removed> call =
        read<Removed>("DELETE", QStringLiteral("/screener/blacklist"), {}, Json{{"items", std::move(list)}});
    co_return (co_await std::move(call)).removed;
}

}  // namespace qv::screener
