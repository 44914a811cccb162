/*
 * Fills the part of a merged frame that comes from the current frame alone. BlockMerger::merge
 * calls these overloads last, after its carry functions have taken the blocks, so the shared block
 * fields are left untouched here.
 */
#include "qv_term_desktop/runtime/api/ws_merge.h"

namespace qv::api {

void take_own_fields(contracts::StateSnapshot&& frame, MergedState& into)
{
    into.ts_ms = frame.ts_ms;
    into.alerts = std::move(frame.alerts);
    into.notices = std::move(frame.notices);
    into.commission_block = frame.commission_block;
    into.executor_down = frame.executor_down;
    into.executor_down_exchanges = std::move(frame.executor_down_exchanges);
}

// A field added to MergedBinding needs a line here or a carry entry; otherwise it keeps its
// default in every merged frame.
void take_own_fields(contracts::BindingDetailSnapshot&& frame, MergedBinding& into)
{
    into.ts_ms = frame.ts_ms;
    into.binding_id = frame.binding_id;
    into.stats = std::move(frame.stats);
    into.collecting = frame.collecting;
    into.level_fills = std::move(frame.level_fills);
    into.level_settings = std::move(frame.level_settings);
    into.polarity_lock = std::move(frame.polarity_lock);
    into.leg_lock = std::move(frame.leg_lock);
    into.keyless_legs = std::move(frame.keyless_legs);
    into.read_only_legs = std::move(frame.read_only_legs);
    into.funding = std::move(frame.funding);
    into.mid_a = std::move(frame.mid_a);
    into.mid_b = std::move(frame.mid_b);
    into.commission_block = frame.commission_block;
}

}  // namespace qv::api
