/*
 * Ties the wire names of the alert, event and blacklist replies to the members of their records.
 * Each record has one schema, a static built on the first call and handed out by reference from
 * then on, so callers may keep the reference. REQUIRED marks the fields a record cannot do
 * without; the others have a starting value in the header or are optionals that start empty. One
 * reply is looser than the rest: Deleted keeps its value as raw JSON, and count() turns it into a
 * number when asked.
 */
#include "qv_term_desktop/runtime/screener/alert_records.h"

namespace qv::screener {

using wire::field;
using wire::REQUIRED;

const wire::Schema<AlertLeg>& AlertLeg::schema()
{
    using M = AlertLeg;
    // The exchange id alone is marked REQUIRED, so a reader must be ready for a leg with an empty
    // ticker.
    static const wire::Schema<M> s("AlertLeg", field("exchange_id", &M::exchange_id, REQUIRED),
                                   field("exchange", &M::exchange), field("ticker", &M::ticker),
                                   field("tv_ticker", &M::tv_ticker), field("market_kind", &M::market_kind));
    return s;
}

// AlertMetricOption builds its own schema on this one, so a field added or made REQUIRED here
// changes both.
const wire::Schema<AlertMetric>& AlertMetric::schema()
{
    using M = AlertMetric;
    static const wire::Schema<M> s("AlertMetric", field("id", &M::id, REQUIRED), field("code", &M::code),
                                   field("name_key", &M::name_key), field("unit", &M::unit));
    return s;
}

const wire::Schema<AlertType>& AlertType::schema()
{
    using M = AlertType;
    static const wire::Schema<M> s("AlertType", field("id", &M::id, REQUIRED), field("code", &M::code),
                                   field("name_key", &M::name_key), field("requires_range", &M::requires_range));
    return s;
}

const wire::Schema<Trigger>& Trigger::schema()
{
    using M = Trigger;
    // Nothing is REQUIRED here: a trigger with neither bound is still a Trigger, so test each
    // optional before using it.
    static const wire::Schema<M> s("Trigger", field("raw", &M::raw), field("lower", &M::lower),
                                   field("upper", &M::upper));
    return s;
}

const wire::Schema<AlertMetricOption>& AlertMetricOption::schema()
{
    using M = AlertMetricOption;
    // The base fields come in through inherit and are not listed again. Calling
    // AlertMetric::schema() here also builds the base static first, whichever of the two is asked
    // for first.
    static const wire::Schema<M> s("AlertMetricOption", wire::inherit(AlertMetric::schema()),
                                   field("requires_data_check", &M::requires_data_check),
                                   field("available", &M::available));
    return s;
}

const wire::Schema<AlertDefaults>& AlertDefaults::schema()
{
    using M = AlertDefaults;
    static const wire::Schema<M> s("AlertDefaults", field("expiry_days", &M::expiry_days),
                                   field("repeat_limit", &M::repeat_limit),
                                   field("repeat_period_minutes", &M::repeat_period_minutes));
    return s;
}

const wire::Schema<AlertOptions>& AlertOptions::schema()
{
    using M = AlertOptions;
    // Without defaults of its own, the record starts from those of AlertDefaults: 30 days, 60
    // repeats, 5 minutes.
    static const wire::Schema<M> s("AlertOptions", field("processor_id", &M::processor_id, REQUIRED),
                                   field("metrics", &M::metrics), field("types", &M::types),
                                   field("defaults", &M::defaults));
    return s;
}

const wire::Schema<Alert>& Alert::schema()
{
    using M = Alert;
    // Legs are not REQUIRED, so check the size of the list before reading its two sides by
    // position.
    static const wire::Schema<M> s(
        "Alert", field("id", &M::id, REQUIRED), field("mode", &M::mode, REQUIRED),
        field("processor", &M::processor, REQUIRED), field("legs", &M::legs), field("metric", &M::metric, REQUIRED),
        field("type", &M::type, REQUIRED), field("trigger", &M::trigger), field("is_active", &M::is_active),
        field("is_repeat", &M::is_repeat), field("repeat_period_minutes", &M::repeat_period_minutes),
        field("repeat_limit", &M::repeat_limit), field("repeat_count", &M::repeat_count),
        field("keep_after_done", &M::keep_after_done), field("activated_at", &M::activated_at),
        field("expires_at", &M::expires_at), field("last_triggered_at", &M::last_triggered_at),
        field("created_at", &M::created_at), field("current_value", &M::current_value),
        field("condition_met", &M::condition_met));
    return s;
}

const wire::Schema<AlertsResult>& AlertsResult::schema()
{
    using M = AlertsResult;
    // The total is a field of its own; nothing here compares it with the length of the list.
    static const wire::Schema<M> s("AlertsResult", field("total", &M::total), field("alerts", &M::alerts),
                                   field("computed_at", &M::computed_at));
    return s;
}

const wire::Schema<AlertEvent>& AlertEvent::schema()
{
    using M = AlertEvent;
    // This differs from Alert in two ways: mode is not REQUIRED, and the repeat counters are plain
    // integers that start at 0, so a missing count looks like a real 0 here but like none in
    // Alert.
    static const wire::Schema<M> s(
        "AlertEvent", field("id", &M::id, REQUIRED), field("at", &M::at), field("alert_id", &M::alert_id, REQUIRED),
        field("mode", &M::mode), field("processor", &M::processor, REQUIRED), field("legs", &M::legs),
        field("metric", &M::metric, REQUIRED), field("type", &M::type, REQUIRED), field("trigger", &M::trigger),
        field("current_value", &M::current_value), field("is_repeat", &M::is_repeat),
        field("repeat_count", &M::repeat_count), field("repeat_limit", &M::repeat_limit));
    return s;
}

const wire::Schema<AlertEventsResult>& AlertEventsResult::schema()
{
    using M = AlertEventsResult;
    // The cursor is not REQUIRED and starts at 0, so the record alone cannot tell a missing cursor
    // from one that is 0.
    static const wire::Schema<M> s("AlertEventsResult", field("events", &M::events), field("cursor", &M::cursor),
                                   field("poll_seconds", &M::poll_seconds));
    return s;
}

const wire::Schema<FavoriteToggle>& FavoriteToggle::schema()
{
    using M = FavoriteToggle;
    // Both are REQUIRED, since a missing flag would otherwise look like a favourite that was
    // switched off.
    static const wire::Schema<M> s("FavoriteToggle", field("favorite", &M::favorite, REQUIRED),
                                   field("identity", &M::identity, REQUIRED));
    return s;
}

const wire::Schema<BlacklistItem>& BlacklistItem::schema()
{
    using M = BlacklistItem;
    static const wire::Schema<M> s("BlacklistItem", field("id", &M::id, REQUIRED),
                                   field("market_kind", &M::market_kind, REQUIRED), field("display", &M::display),
                                   field("created_at", &M::created_at));
    return s;
}

const wire::Schema<BlacklistResult>& BlacklistResult::schema()
{
    using M = BlacklistResult;
    static const wire::Schema<M> s("BlacklistResult", field("items", &M::items));
    return s;
}

const wire::Schema<BlacklistAddedItem>& BlacklistAddedItem::schema()
{
    using M = BlacklistAddedItem;
    static const wire::Schema<M> s("BlacklistAddedItem", field("market_kind", &M::market_kind, REQUIRED),
                                   field("exchange_id", &M::exchange_id, REQUIRED),
                                   field("ticker", &M::ticker, REQUIRED), field("display", &M::display));
    return s;
}

const wire::Schema<BlacklistAdded>& BlacklistAdded::schema()
{
    using M = BlacklistAdded;
    // The flag and the item are REQUIRED together: also when nothing was added, the reply has to
    // name the item.
    static const wire::Schema<M> s("BlacklistAdded", field("added", &M::added, REQUIRED),
                                   field("item", &M::item, REQUIRED));
    return s;
}

const wire::Schema<Removed>& Removed::schema()
{
    using M = Removed;
    static const wire::Schema<M> s("Removed", field("removed", &M::removed));
    return s;
}

std::int64_t Deleted::count() const
{
    // The type is tested before each get, because get throws when the JSON holds something it
    // cannot convert. So true gives 1 and 3 gives 3, while the text "3" and the float 2.0 fall
    // through to 0.
    if (deleted.is_boolean()) {
        return deleted.get<bool>() ? 1 : 0;
    }
    if (deleted.is_number_integer()) {
        return deleted.get<std::int64_t>();
    }
    return 0;
}

const wire::Schema<Deleted>& Deleted::schema()
{
    using M = Deleted;
    // The member is raw JSON because one typed member could not keep both a boolean and a count.
    // Read it through count(), which gives 0 for the starting value too.
    static const wire::Schema<M> s("Deleted", field("deleted", &M::deleted));
    return s;
}

}  // namespace qv::screener
