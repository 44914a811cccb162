/*
 * Turns raw messages of the service's streams into typed records and holds the schemas that decide
 * which messages are accepted. Each schema() builds its field table on the first call and then
 * returns the same object. The envelope schemas share one builder, which adds the check of `type`.
 * The parse functions end in their string_view overload: byte arrays are viewed in place and
 * QStrings are first converted to UTF-8, then the envelope is parsed and only its data is handed
 * out. MessageReader does the same job for a sequence of messages, with a reader that lives
 * between calls.
 */
#include "qv_term_contracts/events.h"

#include <utility>

namespace qv::contracts {

using wire::field;
using wire::REQUIRED;

namespace {

// An envelope's schema: its `type` must be exactly the envelope's own text.
template <class E>
wire::Schema<E> envelope_schema(std::string_view name)
{
    wire::Schema<E> made(name, field("type", &E::type, REQUIRED), field("data", &E::data, REQUIRED));
    // The hook gets the whole envelope. It captures nothing, so it stays valid when the schema is
    // handed on to the caller's static.
    made.after([](const E& envelope) {
        // TYPE is a string_view, so its length is passed explicitly. The comparison is
        // case-sensitive: "State" does not match "state". Keep TYPE plain ASCII, since it is read
        // as Latin-1 here.
        if (envelope.type != QLatin1String(E::TYPE.data(), static_cast<qsizetype>(E::TYPE.size()))) {
            // The error points at the field `type` and carries the expected text twice, in the
            // message and as a parameter; for WsEnvelope the message is "should be 'state'".
            throw wire::ValidationError("type", "frame_type", "should be '" + std::string(E::TYPE) + "'",
                                        {{"expected", std::string(E::TYPE)}});
        }
    });
    return made;
}

// The plain `auto` return type makes the result a value, moved out of the parsed envelope. With
// decltype(auto) it would be a reference into an envelope that is gone after the return.
template <class E>
auto parse_envelope(std::string_view message)
{
    return std::move(wire::parse<E>(message).data);
}

// Borrows the bytes without copying, so the array must outlive the view. The length is explicit:
// zero bytes inside the message do not cut it short, and an empty array gives an empty view.
std::string_view view_of(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

const wire::Schema<AlertEvent>& AlertEvent::schema()
{
    using M = AlertEvent;
    // A local static is initialised once, also when threads race for the first call, so callers
    // may keep the reference. The compiler checks the member pointers but not the key texts: a
    // misspelt key still builds.
    static const wire::Schema<M> s(
        "AlertEvent", field("ts_ms", &M::ts_ms, REQUIRED), field("kind", &M::kind, REQUIRED),
        field("binding_id", &M::binding_id), field("binding_name", &M::binding_name), field("side", &M::side),
        field("direction", &M::direction), field("crossing", &M::crossing), field("level_idx", &M::level_idx),
        field("spread_pct", &M::spread_pct), field("exchange", &M::exchange), field("asset", &M::asset),
        field("last_price", &M::last_price), field("liq_price", &M::liq_price), field("distance_pct", &M::distance_pct),
        field("threshold_usd", &M::threshold_usd));
    return s;
}

const wire::Schema<NoticeEvent>& NoticeEvent::schema()
{
    using M = NoticeEvent;
    static const wire::Schema<M> s("NoticeEvent", field("ts_ms", &M::ts_ms, REQUIRED),
                                   field("binding_id", &M::binding_id), field("message", &M::message, REQUIRED),
                                   field("severity", &M::severity));
    return s;
}

// A leg's funding needs both rate and next time; a leg without them is expressed one level up, by
// leaving it out of PairFundingView.
const wire::Schema<LegFundingView>& LegFundingView::schema()
{
    using M = LegFundingView;
    static const wire::Schema<M> s("LegFundingView", field("rate", &M::rate, REQUIRED),
                                   field("next_ts_ms", &M::next_ts_ms, REQUIRED), field("interval_h", &M::interval_h));
    return s;
}

const wire::Schema<PairFundingView>& PairFundingView::schema()
{
    using M = PairFundingView;
    static const wire::Schema<M> s("PairFundingView", field("leg_a", &M::leg_a), field("leg_b", &M::leg_b));
    return s;
}

// The funding object must be there, but both of its legs may be missing, so a row can arrive with
// no rate at all.
const wire::Schema<BindingFundingRow>& BindingFundingRow::schema()
{
    using M = BindingFundingRow;
    static const wire::Schema<M> s("BindingFundingRow", field("binding_id", &M::binding_id, REQUIRED),
                                   field("funding", &M::funding, REQUIRED));
    return s;
}

// Only ts_ms is required, because unchanged blocks are left out: {"ts_ms": 5} is a valid frame
// whose `orders` has no value, while "orders": [] is a present, empty block. A new block that
// frames may omit needs both a field here and an entry in STATE_BLOCKS, or it will not be carried
// over.
const wire::Schema<StateSnapshot>& StateSnapshot::schema()
{
    using M = StateSnapshot;
    static const wire::Schema<M> s(
        "StateSnapshot", field("ts_ms", &M::ts_ms, REQUIRED), field("bindings", &M::bindings),
        field("positions", &M::positions), field("totals", &M::totals), field("orders", &M::orders),
        field("alerts", &M::alerts), field("notices", &M::notices), field("ranges", &M::ranges),
        field("live_spreads", &M::live_spreads), field("funding", &M::funding), field("pair_blocks", &M::pair_blocks),
        field("leg_stats", &M::leg_stats), field("commission_block", &M::commission_block),
        field("executor_down", &M::executor_down), field("executor_down_exchanges", &M::executor_down_exchanges));
    return s;
}

// An optional field is not automatically a carried block: BINDING_BLOCKS lists only orders,
// positions and position_view. A missing `funding` or `mid_a` therefore means there is none now,
// not that it is unchanged.
const wire::Schema<BindingDetailSnapshot>& BindingDetailSnapshot::schema()
{
    using M = BindingDetailSnapshot;
    static const wire::Schema<M> s(
        "BindingDetailSnapshot", field("ts_ms", &M::ts_ms, REQUIRED), field("binding_id", &M::binding_id, REQUIRED),
        field("stats", &M::stats, REQUIRED), field("position_view", &M::position_view), field("orders", &M::orders),
        field("positions", &M::positions), field("collecting", &M::collecting), field("level_fills", &M::level_fills),
        field("level_settings", &M::level_settings), field("polarity_lock", &M::polarity_lock),
        field("leg_lock", &M::leg_lock), field("keyless_legs", &M::keyless_legs),
        field("read_only_legs", &M::read_only_legs), field("funding", &M::funding), field("mid_a", &M::mid_a),
        field("mid_b", &M::mid_b), field("commission_block", &M::commission_block));
    return s;
}

const wire::Schema<BookLevelView>& BookLevelView::schema()
{
    using M = BookLevelView;
    static const wire::Schema<M> s("BookLevelView", field("price", &M::price, REQUIRED),
                                   field("size", &M::size, REQUIRED));
    return s;
}

// Both sides are required, so a side without levels has to be sent as an empty list.
const wire::Schema<OrderBookView>& OrderBookView::schema()
{
    using M = OrderBookView;
    static const wire::Schema<M> s("OrderBookView", field("exchange", &M::exchange, REQUIRED),
                                   field("symbol", &M::symbol, REQUIRED), field("bids", &M::bids, REQUIRED),
                                   field("asks", &M::asks, REQUIRED), field("sequence", &M::sequence, REQUIRED),
                                   field("ts_ms", &M::ts_ms, REQUIRED), field("base_multiplier", &M::base_multiplier));
    return s;
}

const wire::Schema<OrderBookPair>& OrderBookPair::schema()
{
    using M = OrderBookPair;
    static const wire::Schema<M> s("OrderBookPair", field("binding_id", &M::binding_id, REQUIRED), field("a", &M::a),
                                   field("b", &M::b), field("ts_ms", &M::ts_ms, REQUIRED));
    return s;
}

// `kind` is free text here, unlike the fixed AlertKind set of AlertEvent.
const wire::Schema<JournalEvent>& JournalEvent::schema()
{
    using M = JournalEvent;
    static const wire::Schema<M> s("JournalEvent", field("ts_ms", &M::ts_ms, REQUIRED),
                                   field("binding_id", &M::binding_id, REQUIRED), field("run_id", &M::run_id),
                                   field("kind", &M::kind, REQUIRED), field("message", &M::message, REQUIRED),
                                   field("leg", &M::leg), field("severity", &M::severity));
    return s;
}

// The name passed in only labels the schema; the text a frame must carry comes from
// WsEnvelope::TYPE.
const wire::Schema<WsEnvelope>& WsEnvelope::schema()
{
    static const auto s = envelope_schema<WsEnvelope>("WsEnvelope");
    return s;
}

const wire::Schema<BindingDetailEnvelope>& BindingDetailEnvelope::schema()
{
    static const auto s = envelope_schema<BindingDetailEnvelope>("BindingDetailEnvelope");
    return s;
}

const wire::Schema<ChartEnvelope>& ChartEnvelope::schema()
{
    static const auto s = envelope_schema<ChartEnvelope>("ChartEnvelope");
    return s;
}

const wire::Schema<OrderbookEnvelope>& OrderbookEnvelope::schema()
{
    static const auto s = envelope_schema<OrderbookEnvelope>("OrderbookEnvelope");
    return s;
}

const wire::Schema<JournalEnvelope>& JournalEnvelope::schema()
{
    static const auto s = envelope_schema<JournalEnvelope>("JournalEnvelope");
    return s;
}

// Returns this frame alone: blocks it left out stay without a value until the caller fills them.
StateSnapshot parse_state_message(std::string_view message)
{
    return parse_envelope<WsEnvelope>(message);
}

StateSnapshot parse_state_message(const QByteArray& message)
{
    return parse_state_message(view_of(message));
}

StateSnapshot parse_state_message(const QString& message)
{
    // The temporary UTF-8 array lives until the end of this statement, so the view taken of it
    // stays valid during the parse.
    return parse_state_message(message.toUtf8());
}

BindingDetailSnapshot parse_strategy_message(std::string_view message)
{
    return parse_envelope<BindingDetailEnvelope>(message);
}

BindingDetailSnapshot parse_strategy_message(const QByteArray& message)
{
    return parse_strategy_message(view_of(message));
}

BindingDetailSnapshot parse_strategy_message(const QString& message)
{
    return parse_strategy_message(message.toUtf8());
}

// Not const: reader_ keeps material from earlier messages, so use one instance per stream.
template <class Envelope>
auto MessageReader<Envelope>::read(std::string_view message) -> Data
{
    return std::move(reader_.template read<Envelope>(message).data);
}

template <class Envelope>
auto MessageReader<Envelope>::read(const QByteArray& message) -> Data
{
    return read(view_of(message));
}

template <class Envelope>
auto MessageReader<Envelope>::read(const QString& message) -> Data
{
    // The QString goes to the reader as it is, without the UTF-8 conversion that
    // parse_state_message makes first.
    return std::move(reader_.template read<Envelope>(message).data);
}

// The bodies of read() are visible only in this source file, so these instantiations are what
// other files link against. A reader for a further envelope needs its line here and a matching
// extern declaration in the header.
template class MessageReader<WsEnvelope>;
template class MessageReader<BindingDetailEnvelope>;

ChartTick parse_chart_message(std::string_view message)
{
    return parse_envelope<ChartEnvelope>(message);
}

ChartTick parse_chart_message(const QByteArray& message)
{
    return parse_chart_message(view_of(message));
}

ChartTick parse_chart_message(const QString& message)
{
    return parse_chart_message(message.toUtf8());
}

}  // namespace qv::contracts
