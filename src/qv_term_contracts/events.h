#pragma once

// What the core service pushes over its WebSocket streams. Every text frame is one JSON object,
// an envelope with a `type` and a `data` record. A state or binding frame is a partial picture:
// its large blocks are absent (or null) when they did not change, and the stream fills them from
// the last frame of the same connection, guided by STATE_BLOCKS and BINDING_BLOCKS.

#include "qv_term_contracts/chart.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"
#include "qv_term_desktop/wire/model.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::contracts {

enum class AlertKind { level, liq_near, liq_done, commission_low, delisted };
QV_WIRE_ENUM(AlertKind, {AlertKind::level, "level"}, {AlertKind::liq_near, "liq_near"},
             {AlertKind::liq_done, "liq_done"}, {AlertKind::commission_low, "commission_low"},
             {AlertKind::delisted, "delisted"})

enum class Crossing { up, down };
QV_WIRE_ENUM(Crossing, {Crossing::up, "up"}, {Crossing::down, "down"})

enum class Severity { info, warn };
QV_WIRE_ENUM(Severity, {Severity::info, "info"}, {Severity::warn, "warn"})

// An alert of a state frame; it belongs to that frame alone.
struct AlertEvent {
    std::int64_t ts_ms = 0;
    AlertKind kind = AlertKind::level;
    std::optional<QUuid> binding_id;
    QString binding_name;
    std::optional<LevelSide> side;
    std::optional<ArbDirection> direction;
    std::optional<Crossing> crossing;
    std::optional<std::int64_t> level_idx;
    std::optional<wire::Decimal> spread_pct;
    std::optional<QString> exchange;
    std::optional<QString> asset;
    std::optional<wire::Decimal> last_price;
    std::optional<wire::Decimal> liq_price;
    std::optional<wire::Decimal> distance_pct;
    std::optional<wire::Decimal> threshold_usd;
    static const wire::Schema<AlertEvent>& schema();
};

// A notice of a state frame; it belongs to that frame alone.
struct NoticeEvent {
    std::int64_t ts_ms = 0;
    std::optional<QUuid> binding_id;
    QString message;
    Severity severity = Severity::info;
    static const wire::Schema<NoticeEvent>& schema();
};

// One leg's funding: a rate (fraction) and the next funding time.
struct LegFundingView {
    wire::Decimal rate;
    std::int64_t next_ts_ms = 0;
    std::optional<std::int64_t> interval_h;  // hours between fundings
    static const wire::Schema<LegFundingView>& schema();
};

struct PairFundingView {
    std::optional<LegFundingView> leg_a;
    std::optional<LegFundingView> leg_b;
    static const wire::Schema<PairFundingView>& schema();
};

struct BindingFundingRow {
    QUuid binding_id;
    PairFundingView funding;
    static const wire::Schema<BindingFundingRow>& schema();
};

// One frame of the account state. A block left null has not changed since the previous frame;
// a list, also an empty one, replaces it. Events and flags are this frame's own.
struct StateSnapshot {
    std::int64_t ts_ms = 0;
    std::optional<QList<BindingListView>> bindings;
    std::optional<QList<PositionView>> positions;
    std::optional<QList<BindingTotalsView>> totals;
    std::optional<QList<OrderView>> orders;
    QList<AlertEvent> alerts;
    QList<NoticeEvent> notices;
    std::optional<QList<SpreadRangeView>> ranges;
    std::optional<QList<LiveSpreadView>> live_spreads;
    std::optional<QList<BindingFundingRow>> funding;
    std::optional<QList<PairBlockRow>> pair_blocks;
    std::optional<QList<LegStatsRow>> leg_stats;
    bool commission_block = false;  // only reducing open positions is possible
    bool executor_down = false;     // the service's order executor is unreachable
    QList<QString> executor_down_exchanges;
    static const wire::Schema<StateSnapshot>& schema();
};

// One frame of one binding. Its three blocks are carried like those of the state frame; every
// other field is the binding's whole current value: no `level_fills` means no levels.
struct BindingDetailSnapshot {
    std::int64_t ts_ms = 0;
    QUuid binding_id;
    BindingStatsView stats;
    std::optional<BindingPositionView> position_view;
    std::optional<QList<OrderView>> orders;
    std::optional<QList<PositionView>> positions;
    bool collecting = false;
    QList<LevelFillView> level_fills;
    std::optional<LevelSettingsView> level_settings;
    std::optional<PolarityLockView> polarity_lock;
    std::optional<LegLockView> leg_lock;
    QList<QString> keyless_legs;
    QList<ReadOnlyLegView> read_only_legs;
    std::optional<PairFundingView> funding;
    std::optional<wire::Decimal> mid_a;
    std::optional<wire::Decimal> mid_b;
    bool commission_block = false;
    static const wire::Schema<BindingDetailSnapshot>& schema();
};

// Order book and journal frames: part of the service's streams, never opened by the terminal.
struct BookLevelView {
    wire::Decimal price;
    wire::Decimal size;
    static const wire::Schema<BookLevelView>& schema();
};

struct OrderBookView {
    QString exchange;
    QString symbol;
    QList<BookLevelView> bids;
    QList<BookLevelView> asks;
    std::int64_t sequence = 0;
    std::int64_t ts_ms = 0;
    wire::Decimal base_multiplier = wire::Decimal(1);
    static const wire::Schema<OrderBookView>& schema();
};

struct OrderBookPair {
    QUuid binding_id;
    std::optional<OrderBookView> a;
    std::optional<OrderBookView> b;
    std::int64_t ts_ms = 0;
    static const wire::Schema<OrderBookPair>& schema();
};

struct JournalEvent {
    std::int64_t ts_ms = 0;
    QUuid binding_id;
    std::optional<QUuid> run_id;
    QString kind;
    QString message;
    std::optional<QString> leg;
    Severity severity = Severity::info;
    static const wire::Schema<JournalEvent>& schema();
};

// Envelopes: `type` must be exactly the envelope's text, or the frame is refused.
struct WsEnvelope {
    static constexpr std::string_view TYPE = "state";
    QString type;
    StateSnapshot data;
    static const wire::Schema<WsEnvelope>& schema();
};

struct BindingDetailEnvelope {
    static constexpr std::string_view TYPE = "binding";
    QString type;
    BindingDetailSnapshot data;
    static const wire::Schema<BindingDetailEnvelope>& schema();
};

struct ChartEnvelope {
    static constexpr std::string_view TYPE = "chart";
    QString type;
    ChartTick data;
    static const wire::Schema<ChartEnvelope>& schema();
};

struct OrderbookEnvelope {
    static constexpr std::string_view TYPE = "orderbook";
    QString type;
    OrderBookPair data;
    static const wire::Schema<OrderbookEnvelope>& schema();
};

struct JournalEnvelope {
    static constexpr std::string_view TYPE = "journal";
    QString type;
    JournalEvent data;
    static const wire::Schema<JournalEnvelope>& schema();
};

// One block of a frame that a later frame may leave out: its key, whether a frame carries it
// (not null), and how to put one frame's block into another frame.
template <class Frame>
struct FrameBlock {
    std::string_view name;
    bool (*present)(const Frame& frame);
    void (*copy)(const Frame& from, Frame& into);
};

namespace detail {

template <class Frame, auto Member>
constexpr FrameBlock<Frame> frame_block(std::string_view name)
{
    return {name, [](const Frame& f) { return (f.*Member).has_value(); },
            [](const Frame& from, Frame& into) { into.*Member = from.*Member; }};
}

}  // namespace detail

// The nine blocks of the state frame.
inline constexpr std::array<FrameBlock<StateSnapshot>, 9> STATE_BLOCKS = {
    detail::frame_block<StateSnapshot, &StateSnapshot::orders>("orders"),
    detail::frame_block<StateSnapshot, &StateSnapshot::ranges>("ranges"),
    detail::frame_block<StateSnapshot, &StateSnapshot::totals>("totals"),
    detail::frame_block<StateSnapshot, &StateSnapshot::funding>("funding"),
    detail::frame_block<StateSnapshot, &StateSnapshot::bindings>("bindings"),
    detail::frame_block<StateSnapshot, &StateSnapshot::leg_stats>("leg_stats"),
    detail::frame_block<StateSnapshot, &StateSnapshot::positions>("positions"),
    detail::frame_block<StateSnapshot, &StateSnapshot::pair_blocks>("pair_blocks"),
    detail::frame_block<StateSnapshot, &StateSnapshot::live_spreads>("live_spreads"),
};

// The three blocks of the binding frame.
inline constexpr std::array<FrameBlock<BindingDetailSnapshot>, 3> BINDING_BLOCKS = {
    detail::frame_block<BindingDetailSnapshot, &BindingDetailSnapshot::orders>("orders"),
    detail::frame_block<BindingDetailSnapshot, &BindingDetailSnapshot::positions>("positions"),
    detail::frame_block<BindingDetailSnapshot, &BindingDetailSnapshot::position_view>("position_view"),
};

// Reads the messages of one stream, one after the other: the same results and failures as
// parse_state_message and parse_strategy_message, but a record whose bytes are those of a record
// of an earlier message is taken from it instead of being read again (see wire::FrameReader).
template <class Envelope>
class MessageReader {
public:
    using Data = decltype(Envelope::data);
    Data read(std::string_view message);
    Data read(const QByteArray& message);
    Data read(const QString& message);

private:
    wire::FrameReader reader_;
};

using StateMessageReader = MessageReader<WsEnvelope>;
using StrategyMessageReader = MessageReader<BindingDetailEnvelope>;
extern template class MessageReader<WsEnvelope>;
extern template class MessageReader<BindingDetailEnvelope>;

// Validate a whole message (text or binary frame bytes) as its envelope and return its data.
// A message that is not JSON, has another `type` or breaks the model throws wire::ValidationError.
StateSnapshot parse_state_message(std::string_view message);
StateSnapshot parse_state_message(const QByteArray& message);
StateSnapshot parse_state_message(const QString& message);
BindingDetailSnapshot parse_strategy_message(std::string_view message);
BindingDetailSnapshot parse_strategy_message(const QByteArray& message);
BindingDetailSnapshot parse_strategy_message(const QString& message);
ChartTick parse_chart_message(std::string_view message);
ChartTick parse_chart_message(const QByteArray& message);
ChartTick parse_chart_message(const QString& message);

}  // namespace qv::contracts
