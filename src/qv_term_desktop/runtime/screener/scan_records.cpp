#include "qv_term_desktop/runtime/screener/scan_records.h"

namespace qv::screener {

using wire::field;
using wire::REQUIRED;

const wire::Schema<LegFunding>& LegFunding::schema()
{
    using M = LegFunding;
    static const wire::Schema<M> s("LegFunding", field("rate", &M::rate), field("rate_8h", &M::rate_8h),
                                   field("period_hours", &M::period_hours), field("next_at", &M::next_at));
    return s;
}

const wire::Schema<RelatedOption>& RelatedOption::schema()
{
    using M = RelatedOption;
    static const wire::Schema<M> s("RelatedOption", field("market_type", &M::market_type, REQUIRED),
                                   field("processor_id", &M::processor_id, REQUIRED),
                                   field("processor_code", &M::processor_code),
                                   field("display_name", &M::display_name));
    return s;
}

const wire::Schema<Leg>& Leg::schema()
{
    using M = Leg;
    static const wire::Schema<M> s(
        "Leg", field("rank_role", &M::rank_role), field("exchange_id", &M::exchange_id, REQUIRED),
        field("exchange", &M::exchange), field("exchange_code", &M::exchange_code),
        field("exchange_type", &M::exchange_type), field("market_kind", &M::market_kind),
        field("market_type", &M::market_type), field("ticker", &M::ticker), field("tv_ticker", &M::tv_ticker),
        field("quote", &M::quote), field("prefix", &M::prefix), field("stablecoin", &M::stablecoin),
        field("last_price", &M::last_price), field("last_price_raw", &M::last_price_raw), field("bid1", &M::bid1),
        field("ask1", &M::ask1), field("volume_24h_usd", &M::volume_24h_usd),
        field("volume_24h_raw", &M::volume_24h_raw), field("funding", &M::funding), field("updated_at", &M::updated_at),
        field("link_tool", &M::link_tool), field("related_options", &M::related_options));
    return s;
}

const wire::Schema<Identity>& Identity::schema()
{
    using M = Identity;
    static const wire::Schema<M> s(
        "Identity", field("processor_id", &M::processor_id, REQUIRED), field("ticker_max", &M::ticker_max, REQUIRED),
        field("exchange_id_max", &M::exchange_id_max, REQUIRED), field("ticker_min", &M::ticker_min, REQUIRED),
        field("exchange_id_min", &M::exchange_id_min, REQUIRED));
    return s;
}

const wire::Schema<Metrics>& Metrics::schema()
{
    using M = Metrics;
    static const wire::Schema<M> s(
        "Metrics", field("spread_last_pct", &M::spread_last_pct), field("spread_bid_ask_pct", &M::spread_bid_ask_pct),
        field("funding_diff_8h", &M::funding_diff_8h), field("time_diff_minutes", &M::time_diff_minutes),
        field("lifetime_minutes", &M::lifetime_minutes), field("lifetime_open_ended", &M::lifetime_open_ended));
    return s;
}

const wire::Schema<ProcessorRef>& ProcessorRef::schema()
{
    using M = ProcessorRef;
    static const wire::Schema<M> s("ProcessorRef", field("id", &M::id, REQUIRED), field("code", &M::code),
                                   field("name", &M::name));
    return s;
}

const wire::Schema<Row>& Row::schema()
{
    using M = Row;
    static const wire::Schema<M> s("Row", field("key", &M::key, REQUIRED), field("mode", &M::mode, REQUIRED),
                                   field("processor", &M::processor, REQUIRED), field("base_asset", &M::base_asset),
                                   field("identity", &M::identity, REQUIRED), field("legs", &M::legs, REQUIRED),
                                   field("metrics", &M::metrics), field("binding_code", &M::binding_code),
                                   field("tv_formula", &M::tv_formula), field("favorite", &M::favorite),
                                   field("computed_at", &M::computed_at));
    return s;
}

const wire::Schema<CacheInfo>& CacheInfo::schema()
{
    using M = CacheInfo;
    static const wire::Schema<M> s("CacheInfo", field("status", &M::status), field("ttl_seconds", &M::ttl_seconds));
    return s;
}

const wire::Schema<ScanResult>& ScanResult::schema()
{
    using M = ScanResult;
    static const wire::Schema<M> s(
        "ScanResult", field("mode", &M::mode, REQUIRED), field("template_id", &M::template_id, REQUIRED),
        field("processor_ids", &M::processor_ids), field("rows", &M::rows), field("total_found", &M::total_found),
        field("limit", &M::limit), field("computed_at", &M::computed_at), field("cache", &M::cache));
    return s;
}

const wire::Schema<RelatedLeg>& RelatedLeg::schema()
{
    using M = RelatedLeg;
    static const wire::Schema<M> s(
        "RelatedLeg", field("exchange_id", &M::exchange_id, REQUIRED), field("ticker", &M::ticker, REQUIRED),
        field("market_type", &M::market_type, REQUIRED), field("base_asset", &M::base_asset));
    return s;
}

const wire::Schema<RelatedResult>& RelatedResult::schema()
{
    using M = RelatedResult;
    static const wire::Schema<M> s("RelatedResult", field("mode", &M::mode, REQUIRED), field("leg", &M::leg, REQUIRED),
                                   field("options", &M::options), field("rows", &M::rows),
                                   field("computed_at", &M::computed_at));
    return s;
}

const wire::Schema<FavoritesResult>& FavoritesResult::schema()
{
    using M = FavoritesResult;
    static const wire::Schema<M> s("FavoritesResult", field("mode", &M::mode, REQUIRED),
                                   field("processor_ids", &M::processor_ids), field("rows", &M::rows),
                                   field("removed", &M::removed), field("computed_at", &M::computed_at));
    return s;
}

}  // namespace qv::screener
