/*
 * Ties the wire names of the service's meta data and catalogue to their records, and looks up plan
 * limits and texts by key. Each schema is a static built on the first call and shared by
 * reference. Limits, texts and processors are lists of pairs, not maps, so they keep their order,
 * and a lookup walks them from the front.
 */
#include "qv_term_desktop/runtime/screener/meta_records.h"

namespace qv::screener {

using wire::field;
using wire::REQUIRED;

const wire::Schema<ModeInfo>& ModeInfo::schema()
{
    using M = ModeInfo;
    static const wire::Schema<M> s("ModeInfo", field("id", &M::id, REQUIRED), field("code", &M::code, REQUIRED),
                                   field("name", &M::name), field("icon", &M::icon));
    return s;
}

const wire::Schema<PlanLimit>& PlanLimit::schema()
{
    using M = PlanLimit;
    // The starting values, allowed and no limit, describe an unrestricted feature, so an empty
    // PlanLimit restricts nothing.
    static const wire::Schema<M> s("PlanLimit", field("allowed", &M::allowed), field("limit", &M::limit));
    return s;
}

// The result points into limits: it is good only while this PlanInfo lives and the vector is left
// unchanged. Test it for null before use, as a plan need not name the feature.
const PlanLimit* PlanInfo::limit_of(const QString& feature) const
{
    // The match is exact and case-sensitive, and the first of two equal codes wins.
    for (const auto& [code, limit] : limits) {
        if (code == feature) {
            return &limit;
        }
    }
    return nullptr;
}

const wire::Schema<PlanInfo>& PlanInfo::schema()
{
    using M = PlanInfo;
    static const wire::Schema<M> s("PlanInfo", field("code", &M::code), field("name", &M::name),
                                   field("limits", &M::limits));
    return s;
}

const wire::Schema<Polling>& Polling::schema()
{
    using M = Polling;
    // An empty reply leaves 10, 20 and 10 seconds in place.
    static const wire::Schema<M> s("Polling", field("scan_min_interval_seconds", &M::scan_min_interval_seconds),
                                   field("events_poll_seconds", &M::events_poll_seconds),
                                   field("shared_scan_ttl_seconds", &M::shared_scan_ttl_seconds));
    return s;
}

const wire::Schema<ProfileInfo>& ProfileInfo::schema()
{
    using M = ProfileInfo;
    static const wire::Schema<M> s("ProfileInfo", field("profile_id", &M::profile_id, REQUIRED), field("uid", &M::uid),
                                   field("timezone", &M::timezone));
    return s;
}

// Returns a copy, so the result may outlive the Meta. A key whose text is empty still gives a
// value, which is not the same as none.
std::optional<QString> Meta::text(const QString& key) const
{
    for (const auto& [name, value] : texts) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

const wire::Schema<Meta>& Meta::schema()
{
    using M = Meta;
    // The profile is the one REQUIRED part, and its own schema makes profile_id REQUIRED in turn.
    static const wire::Schema<M> s("Meta", field("modes", &M::modes), field("plan", &M::plan),
                                   field("texts", &M::texts), field("alert_defaults", &M::alert_defaults),
                                   field("polling", &M::polling), field("profile", &M::profile, REQUIRED));
    return s;
}

const wire::Schema<ProcessorInfo>& ProcessorInfo::schema()
{
    using M = ProcessorInfo;
    static const wire::Schema<M> s("ProcessorInfo", field("id", &M::id, REQUIRED), field("code", &M::code),
                                   field("display_name", &M::display_name), field("market_type_a", &M::market_type_a),
                                   field("market_type_b", &M::market_type_b), field("sort_order", &M::sort_order));
    return s;
}

const wire::Schema<MarketTypeInfo>& MarketTypeInfo::schema()
{
    using M = MarketTypeInfo;
    static const wire::Schema<M> s("MarketTypeInfo", field("id", &M::id, REQUIRED), field("code", &M::code),
                                   field("display_name", &M::display_name),
                                   field("exchange_type_id", &M::exchange_type_id),
                                   field("market_type_id", &M::market_type_id), field("sort_order", &M::sort_order));
    return s;
}

const wire::Schema<ExchangeInfo>& ExchangeInfo::schema()
{
    using M = ExchangeInfo;
    // The four flags start as false, so an exchange that does not state a feature counts as not
    // having it.
    static const wire::Schema<M> s(
        "ExchangeInfo", field("id", &M::id, REQUIRED), field("name", &M::name), field("code", &M::code),
        field("ticker_code", &M::ticker_code), field("exchange_type", &M::exchange_type), field("perp", &M::perp),
        field("spot", &M::spot), field("funding_rate", &M::funding_rate), field("funding_next", &M::funding_next));
    return s;
}

const wire::Schema<QuoteInfo>& QuoteInfo::schema()
{
    using M = QuoteInfo;
    static const wire::Schema<M> s("QuoteInfo", field("id", &M::id, REQUIRED), field("ticker", &M::ticker),
                                   field("stablecoin", &M::stablecoin), field("crypto", &M::crypto));
    return s;
}

const wire::Schema<Catalog>& Catalog::schema()
{
    using M = Catalog;
    // Processors are grouped by mode in a vector of pairs; turning it into a sorted map would lose
    // the order they are offered in.
    static const wire::Schema<M> s("Catalog", field("processors", &M::processors),
                                   field("market_types", &M::market_types), field("exchanges", &M::exchanges),
                                   field("quotes", &M::quotes));
    return s;
}

}  // namespace qv::screener
