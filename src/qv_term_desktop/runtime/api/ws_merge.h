#pragma once

// Filling the blocks a stream frame leaves out. The service sends a large block (orders,
// positions, ...) only when it changed; a frame without it means "as before". Each connection
// keeps the last value of every block, and hands it on with each later frame as a shared,
// immutable value: carrying a block of thousands of rows into the next frame copies a pointer.

#include "qv_term_contracts/events.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::api {

// A block shared by every merged frame that carries it; null until a frame of the connection
// brought it. Nobody may change it (a change would reach the other frames).
template <class T>
using SharedBlock = std::shared_ptr<const T>;

// One account state frame with its nine blocks filled from the connection's earlier frames.
// Alerts, notices and the flags belong to this frame alone.
struct MergedState {
    std::int64_t ts_ms = 0;
    SharedBlock<QList<contracts::BindingListView>> bindings;
    SharedBlock<QList<contracts::PositionView>> positions;
    SharedBlock<QList<contracts::BindingTotalsView>> totals;
    SharedBlock<QList<contracts::OrderView>> orders;
    QList<contracts::AlertEvent> alerts;
    QList<contracts::NoticeEvent> notices;
    SharedBlock<QList<contracts::SpreadRangeView>> ranges;
    SharedBlock<QList<contracts::LiveSpreadView>> live_spreads;
    SharedBlock<QList<contracts::BindingFundingRow>> funding;
    SharedBlock<QList<contracts::PairBlockRow>> pair_blocks;
    SharedBlock<QList<contracts::LegStatsRow>> leg_stats;
    bool commission_block = false;
    bool executor_down = false;
    QList<QString> executor_down_exchanges;
};

// One binding frame with its three blocks filled; every other field is this frame's own.
struct MergedBinding {
    std::int64_t ts_ms = 0;
    QUuid binding_id;
    contracts::BindingStatsView stats;
    SharedBlock<contracts::BindingPositionView> position_view;
    SharedBlock<QList<contracts::OrderView>> orders;
    SharedBlock<QList<contracts::PositionView>> positions;
    bool collecting = false;
    QList<contracts::LevelFillView> level_fills;
    std::optional<contracts::LevelSettingsView> level_settings;
    std::optional<contracts::PolarityLockView> polarity_lock;
    std::optional<contracts::LegLockView> leg_lock;
    QList<QString> keyless_legs;
    QList<contracts::ReadOnlyLegView> read_only_legs;
    std::optional<contracts::PairFundingView> funding;
    std::optional<wire::Decimal> mid_a;
    std::optional<wire::Decimal> mid_b;
    bool commission_block = false;
};

// Moves a frame's own fields (everything but its blocks) into the merged frame.
void take_own_fields(contracts::StateSnapshot&& frame, MergedState& into);
void take_own_fields(contracts::BindingDetailSnapshot&& frame, MergedBinding& into);

// How one block travels from a received frame into merged frames.
template <class Frame, class Merged>
struct MergedBlock {
    std::string_view name;
    // A frame that carries the block makes it the new last value; one without gets the last
    // value (null when there is none yet).
    void (*carry)(Frame& frame, Merged& into, std::shared_ptr<const void>& last);
};

namespace detail {

template <class Frame, class Merged, auto FrameMember, auto MergedMember>
constexpr MergedBlock<Frame, Merged> merged_block(std::string_view name)
{
    return {name, [](Frame& frame, Merged& into, std::shared_ptr<const void>& last) {
                using Value = typename std::remove_cvref_t<decltype(frame.*FrameMember)>::value_type;
                auto& block = frame.*FrameMember;
                if (block.has_value()) {
                    auto shared = std::make_shared<const Value>(std::move(*block));
                    block.reset();
                    last = shared;
                    into.*MergedMember = std::move(shared);
                } else if (last) {
                    into.*MergedMember = std::static_pointer_cast<const Value>(last);
                }
            }};
}

template <class Frame, class Merged, std::size_t N, std::size_t M>
constexpr bool same_names(const std::array<MergedBlock<Frame, Merged>, N>& ours,
                          const std::array<contracts::FrameBlock<Frame>, M>& theirs)
{
    if (N != M) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (ours[i].name != theirs[i].name) {
            return false;
        }
    }
    return true;
}

}  // namespace detail

using contracts::BindingDetailSnapshot;
using contracts::StateSnapshot;

inline constexpr std::array<MergedBlock<StateSnapshot, MergedState>, 9> MERGED_STATE_BLOCKS = {
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::orders, &MergedState::orders>("orders"),
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::ranges, &MergedState::ranges>("ranges"),
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::totals, &MergedState::totals>("totals"),
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::funding, &MergedState::funding>("funding"),
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::bindings, &MergedState::bindings>("bindings"),
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::leg_stats, &MergedState::leg_stats>("leg_stats"),
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::positions, &MergedState::positions>("positions"),
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::pair_blocks, &MergedState::pair_blocks>(
        "pair_blocks"),
    detail::merged_block<StateSnapshot, MergedState, &StateSnapshot::live_spreads, &MergedState::live_spreads>(
        "live_spreads"),
};

inline constexpr std::array<MergedBlock<BindingDetailSnapshot, MergedBinding>, 3> MERGED_BINDING_BLOCKS = {
    detail::merged_block<BindingDetailSnapshot, MergedBinding, &BindingDetailSnapshot::orders, &MergedBinding::orders>(
        "orders"),
    detail::merged_block<BindingDetailSnapshot, MergedBinding, &BindingDetailSnapshot::positions,
                         &MergedBinding::positions>("positions"),
    detail::merged_block<BindingDetailSnapshot, MergedBinding, &BindingDetailSnapshot::position_view,
                         &MergedBinding::position_view>("position_view"),
};

// The contracts name the blocks a frame may leave out; the merged frames carry exactly those.
static_assert(detail::same_names(MERGED_STATE_BLOCKS, contracts::STATE_BLOCKS));
static_assert(detail::same_names(MERGED_BINDING_BLOCKS, contracts::BINDING_BLOCKS));

// The last value of each block seen on one connection. A new connection makes a new merger, so
// nothing crosses from one connection to the next.
template <class Frame, class Merged>
class BlockMerger {
public:
    explicit BlockMerger(std::span<const MergedBlock<Frame, Merged>> blocks) : blocks_(blocks), last_(blocks.size()) {}

    Merged merge(Frame frame)
    {
        Merged out;
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            blocks_[i].carry(frame, out, last_[i]);
        }
        take_own_fields(std::move(frame), out);
        return out;
    }

private:
    std::span<const MergedBlock<Frame, Merged>> blocks_;
    std::vector<std::shared_ptr<const void>> last_;
};

using StateMerger = BlockMerger<StateSnapshot, MergedState>;
using BindingMerger = BlockMerger<BindingDetailSnapshot, MergedBinding>;

inline StateMerger state_merger()
{
    return StateMerger(MERGED_STATE_BLOCKS);
}
inline BindingMerger binding_merger()
{
    return BindingMerger(MERGED_BINDING_BLOCKS);
}

}  // namespace qv::api
