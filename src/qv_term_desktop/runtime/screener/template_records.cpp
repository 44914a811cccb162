/*
 * Binds the members of the screener's records to their key names on the wire, one schema per
 * record. Each schema is a function-local static, so it is built once, on the first call, and the
 * returned reference stays valid until the program's static objects are destroyed. The member
 * pointers tie a key to a struct field, so renaming a member leaves the wire name alone, while
 * editing the string changes the format. Records nest: several filters hold a Range, and
 * TemplateDetail builds on the schema of TemplateSummary.
 */
#include "qv_term_desktop/runtime/screener/template_records.h"

namespace qv::screener {

using wire::field;
using wire::REQUIRED;

const wire::Schema<Range>& Range::schema()
{
    using M = Range;
    static const wire::Schema<M> s("Range", field("min", &M::min), field("max", &M::max));
    return s;
}

const wire::Schema<TemplateSummary>& TemplateSummary::schema()
{
    using M = TemplateSummary;
    // Only id and name are REQUIRED. The other members have a meaningful initial value in the
    // struct: false for is_default, empty for both times.
    static const wire::Schema<M> s("TemplateSummary", field("id", &M::id, REQUIRED), field("name", &M::name, REQUIRED),
                                   field("is_default", &M::is_default), field("created_at", &M::created_at),
                                   field("updated_at", &M::updated_at));
    return s;
}

const wire::Schema<VolumeFilter>& VolumeFilter::schema()
{
    using M = VolumeFilter;
    // include_no_volume starts as true in the struct, whereas include_no_askbid of SpreadFilter
    // starts as false, so the two flags must not be assumed to share a default.
    static const wire::Schema<M> s("VolumeFilter", field("market_type", &M::market_type), field("range", &M::range),
                                   field("include_no_volume", &M::include_no_volume));
    return s;
}

const wire::Schema<FreshnessFilter>& FreshnessFilter::schema()
{
    using M = FreshnessFilter;
    static const wire::Schema<M> s("FreshnessFilter", field("market_type", &M::market_type),
                                   field("max_minutes", &M::max_minutes));
    return s;
}

const wire::Schema<SpreadFilter>& SpreadFilter::schema()
{
    using M = SpreadFilter;
    // processor_id is a plain integer that starts at 0, so without REQUIRED an omitted id would
    // look the same as an id of 0.
    static const wire::Schema<M> s("SpreadFilter", field("processor_id", &M::processor_id, REQUIRED),
                                   field("last", &M::last), field("askbid", &M::askbid),
                                   field("include_no_askbid", &M::include_no_askbid));
    return s;
}

const wire::Schema<LifetimeFilter>& LifetimeFilter::schema()
{
    using M = LifetimeFilter;
    // The limits are two separate whole numbers of minutes, not a Range, whose bounds are Decimal.
    static const wire::Schema<M> s("LifetimeFilter", field("processor_id", &M::processor_id, REQUIRED),
                                   field("min_minutes", &M::min_minutes), field("max_minutes", &M::max_minutes));
    return s;
}

const wire::Schema<FundingRateFilter>& FundingRateFilter::schema()
{
    using M = FundingRateFilter;
    static const wire::Schema<M> s("FundingRateFilter", field("processor_id", &M::processor_id, REQUIRED),
                                   field("range", &M::range));
    return s;
}

const wire::Schema<FundingExpiryFilter>& FundingExpiryFilter::schema()
{
    using M = FundingExpiryFilter;
    static const wire::Schema<M> s("FundingExpiryFilter", field("processor_id", &M::processor_id, REQUIRED),
                                   field("min_rate", &M::min_rate));
    return s;
}

const wire::Schema<TemplateDetail>& TemplateDetail::schema()
{
    using M = TemplateDetail;
    // Evaluating the argument of inherit builds the TemplateSummary schema first if nobody has
    // asked for it yet. The base members are therefore bound in one place, and a new summary field
    // belongs there, not in this list.
    static const wire::Schema<M> s(
        "TemplateDetail", wire::inherit(TemplateSummary::schema()), field("exchanges", &M::exchanges),
        field("quotes", &M::quotes), field("volume", &M::volume), field("freshness", &M::freshness),
        field("spread", &M::spread), field("lifetime", &M::lifetime), field("funding_rate", &M::funding_rate),
        field("funding_expiry", &M::funding_expiry));
    return s;
}

const wire::Schema<TemplatesResult>& TemplatesResult::schema()
{
    using M = TemplatesResult;
    static const wire::Schema<M> s("TemplatesResult", field("templates", &M::templates));
    return s;
}

const wire::Schema<TemplateDefaultResult>& TemplateDefaultResult::schema()
{
    using M = TemplateDefaultResult;
    static const wire::Schema<M> s("TemplateDefaultResult", field("template_id", &M::template_id, REQUIRED),
                                   field("templates", &M::templates));
    return s;
}

const wire::Schema<Preset>& Preset::schema()
{
    using M = Preset;
    // A preset's own mode is optional, while PresetsResult marks its mode REQUIRED.
    static const wire::Schema<M> s("Preset", field("id", &M::id, REQUIRED), field("name", &M::name, REQUIRED),
                                   field("processor_ids", &M::processor_ids), field("mode", &M::mode));
    return s;
}

const wire::Schema<PresetsResult>& PresetsResult::schema()
{
    using M = PresetsResult;
    static const wire::Schema<M> s("PresetsResult", field("mode", &M::mode, REQUIRED), field("presets", &M::presets));
    return s;
}

}  // namespace qv::screener
