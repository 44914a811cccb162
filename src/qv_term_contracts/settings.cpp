/*
 * Converts the profile settings to and from JSON and enforces their limits. Reading makes two
 * passes over one record: the codec first notes which of the two exit keys it holds, then the
 * schema fills and checks the fields, and the older key is applied last. Writing goes through the
 * same schema and then adds the older key. The lot check is a free function because the binding
 * input's schema runs it too, under its own field name.
 */
#include "qv_term_contracts/settings.h"

#include <simdjson.h>

namespace qv::contracts {

namespace {

constexpr std::string_view DISARM_KEY = "disarm_levels_on_exit";
constexpr std::string_view LEGACY_KEEP_KEY = "keep_levels_after_exit";

}  // namespace

void check_measure_lots(const QList<wire::Decimal>& lots, std::string_view field)
{
    // The sign check covers the whole list before any pair is compared, so 0, 20, 20 is reported
    // as measure_lots_positive and not as a repeat. An empty list passes both loops.
    for (const auto& lot : lots) {
        if (lot.sign() <= 0) {
            throw wire::ValidationError(std::string(field), "measure_lots_positive",
                                        "every measurement lot must be above 0");
        }
    }
    // Each pair is compared once, as j starts after i: three lots give the pairs 0-1, 0-2 and 1-2.
    // The full 10 lots need just 45 comparisons, so no sorting or hashing is used.
    for (qsizetype i = 0; i < lots.size(); ++i) {
        for (qsizetype j = i + 1; j < lots.size(); ++j) {
            if (lots[i] == lots[j]) {
                throw wire::ValidationError(std::string(field), "measure_lots_unique",
                                            "measurement lots must not repeat", {{"value", lots[i].to_sci_string()}});
            }
        }
    }
}

QList<wire::Decimal> ProfileSettingsView::default_measure_lots()
{
    QList<wire::Decimal> lots;
    for (const int lot : DEFAULT_MEASURE_LOTS_QUOTE) {
        lots.append(wire::Decimal(lot));
    }
    return lots;
}

const wire::Schema<ProfileSettingsView>& ProfileSettingsView::schema()
{
    using P = ProfileSettingsView;
    // Built on the first call and shared from then on. The lambda lets the lot check be attached
    // while the schema can still be changed, before it becomes const.
    static const wire::Schema<P> s = [] {
        wire::Schema<P> schema(
            "ProfileSettingsView", wire::field("disarm_levels_on_exit", &P::disarm_levels_on_exit),
            wire::field("disarm_levels_after_sec", &P::disarm_levels_after_sec, wire::OPTIONAL,
                        wire::ge(DISARM_MIN_SECONDS), wire::le(DISARM_MAX_SECONDS)),
            wire::field("notify_level_telegram", &P::notify_level_telegram),
            wire::field("notify_liq_telegram", &P::notify_liq_telegram),
            wire::field("notify_liq_done_telegram", &P::notify_liq_done_telegram),
            wire::field("liq_distance_pct", &P::liq_distance_pct, wire::OPTIONAL, wire::gt(0)),
            wire::field("notify_level_throttle_min", &P::notify_level_throttle_min, wire::OPTIONAL,
                        wire::ge(THROTTLE_MIN_MINUTES), wire::le(THROTTLE_MAX_MINUTES)),
            wire::field("notify_liq_throttle_min", &P::notify_liq_throttle_min, wire::OPTIONAL,
                        wire::ge(THROTTLE_MIN_MINUTES), wire::le(THROTTLE_MAX_MINUTES)),
            wire::field("notify_commission_telegram", &P::notify_commission_telegram),
            wire::field("commission_low_usd", &P::commission_low_usd, wire::OPTIONAL, wire::gt(0)),
            wire::field("measure_lots_quote", &P::measure_lots_quote, wire::OPTIONAL, wire::max_len(MAX_MEASURE_LOTS)));
        schema.after([](const P& m) { check_measure_lots(m.measure_lots_quote, "measure_lots_quote"); });
        return schema;
    }();
    return s;
}

}  // namespace qv::contracts

namespace qv::wire {

using contracts::ProfileSettingsView;

void Codec<ProfileSettingsView>::read(od::value& v, ProfileSettingsView& out, unsigned)
{
    od::object object = object_of(v);
    std::string_view raw;
    // Taking the raw text moves the outer reader past this object, so the fields can't be read
    // from it afterwards; both passes work on the text instead.
    if (const auto error = object.raw_json().get(raw)) {
        fail_json(error);
    }
    // The record is read twice: once for the two exit keys, then through the schema. Its own
    // parser, since the document around it is still being read with the shared one.
    thread_local od::parser parser;
    // simdjson needs spare bytes after its input, which a view into the outer document does not
    // promise, hence the copy. It must outlive doc, which points into it, so keep it declared
    // first.
    const simdjson::padded_string padded(raw);
    od::document doc;
    if (const auto error = parser.iterate(padded).get(doc)) {
        fail_json(error);
    }
    od::object scan;
    if (const auto error = doc.get_object().get(scan)) {
        fail_json(error);
    }
    bool has_disarm = false;
    bool has_legacy = false;  // the older key held a boolean
    bool legacy_keep = false;
    for (auto member : scan) {
        std::string_view key;
        if (const auto error = member.unescaped_key().get(key)) {
            fail_json(error);
        }
        if (key == contracts::DISARM_KEY) {
            // Presence alone counts, whatever the value's type; the older key is then ignored.
            has_disarm = true;
        } else if (key == contracts::LEGACY_KEEP_KEY) {
            od::value& value = held(member).value();
            // The last occurrence counts, as for every key.
            has_legacy = kind_of(value) == od::json_type::boolean;
            // A later non-boolean occurrence cancels an earlier one: with true and then null,
            // has_legacy ends up false and the stored true goes unused.
            if (has_legacy) {
                legacy_keep = read_bool(value);
            }
        }
    }
    // The scan has moved through the document, and On-Demand reading only goes forward. Rewinding
    // invalidates scan and the values taken from it, so use none of them below.
    doc.rewind();
    od::value root;
    if (const auto error = doc.get_value().get(root)) {
        fail_json(error);
    }
    ProfileSettingsView::schema().read(root, out);
    // With only keep_levels_after_exit = false, the result is disarm_levels_on_exit = true. If
    // both keys are present and disagree, the schema's reading of the newer one stands.
    if (!has_disarm && has_legacy) {
        out.disarm_levels_on_exit = !legacy_keep;
    }
}

Json Codec<ProfileSettingsView>::write(const ProfileSettingsView& v)
{
    Json out = ProfileSettingsView::schema().write(v);
    // Computed from the flag at the time of writing, so the two keys in a written record can't
    // contradict each other.
    out[std::string(contracts::LEGACY_KEEP_KEY)] = v.keep_levels_after_exit();
    return out;
}

}  // namespace qv::wire
