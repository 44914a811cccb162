/*
 * Holds the account's mutable state as plain records: a binding owns its entry and exit levels, at
 * most one open pair of two legs, and the pairs already closed. Sizes and sums are Decimal, while
 * spreads and the last series values are doubles. World only declares these nested types, so code
 * that reads their fields or destroys its owning vectors needs the definitions here. Refusals
 * leave as exceptions, built from a status, a code and its parameters.
 */
#pragma once

// The records the account is kept in, shared by the files of the world.

#include "sim_world.h"

#include <QDateTime>

namespace qv::standin {

using wire::Decimal;

inline QDateTime at_ms(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The length is passed explicitly because a string_view need not end in a null; codes are read as
// Latin-1.
inline contracts::Coded coded(std::string_view code, contracts::RefusalParams params = {})
{
    return contracts::Coded{QString::fromLatin1(code.data(), qsizetype(code.size())), std::move(params)};
}

// Throws and never returns, so a caller with a result type needs no return after it.
[[noreturn]] inline void refuse(int status, std::string_view code, std::string detail,
                                contracts::RefusalParams params = {})
{
    throw Refused{status, coded(code, std::move(params)), std::move(detail)};
}

// One leg of a pair of positions.
struct World::Leg {
    Decimal size;  // what is open now
    contracts::PositionSide side = contracts::PositionSide::long_;
    Decimal entry_avg;
    Decimal entry_volume;
    Decimal exit_volume;
    Decimal exit_notional;
    Decimal entry_notional;
    Decimal realized;
    Decimal fees;
    Decimal funding;
    Decimal commission;
    std::int64_t last_fill_ms = 0;
    bool used = false;  // any fill at all
};

// The two legs opened together in one direction, until both are flat again.
struct World::Pair {
    QUuid id;
    contracts::Direction direction = contracts::Direction::a_short_b_long;
    double entry_spread = 0;  // the spread of the first entry (fraction)
    double exit_spread = 0;
    std::int64_t opened_ms = 0;
    std::int64_t closed_ms = 0;
    std::array<Leg, 2> legs;
};

struct World::Level {
    contracts::ManualLevelInput input;
    bool armed = false;
    Decimal filled;
    bool beyond = false;  // the series stood beyond the level at the last step
};

// Alerts and notices share one sequence, so a single number marks how far a stream has read.
struct World::Event {
    std::int64_t seq = 0;
    std::optional<contracts::AlertEvent> alert;
    std::optional<contracts::NoticeEvent> notice;
};

struct World::Binding {
    QUuid id;
    QString name;
    bool archived = false;
    bool running = true;
    bool collecting = false;
    std::int64_t collecting_since_ms = 0;
    std::int64_t version = 1;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
    std::int64_t activity_ms = 0;
    std::array<int, 2> inst{0, 0};
    std::array<std::optional<QUuid>, 2> account;
    contracts::BindingConfigInput config;
    std::optional<Decimal> range_lot;
    std::optional<std::int64_t> range_period;
    std::optional<std::int64_t> mandate_version;
    // Belongs to one mandate version, so the two must change together.
    QList<QString> mandate_receipts;  // the signer's, for mandate_version

    bool session = false;
    std::int64_t session_ms = 0;
    contracts::LevelSettingsView level_settings;
    std::vector<Level> entry_levels;
    std::vector<Level> exit_levels;

    // Empty while no pair is open.
    std::optional<Pair> open;
    std::vector<Pair> closed;  // newest last
    std::int64_t fills = 0;
    std::int64_t order_count = 0;
    Decimal volume_quote;
    std::array<std::int64_t, 2> deals{0, 0};
    std::array<std::int64_t, 2> deals_profit{0, 0};
    std::array<Decimal, 2> leg_volume;
    Decimal closed_realized;
    Decimal closed_fees;
    Decimal closed_funding;
    Decimal closed_commission;
    std::array<Decimal, 2> closed_leg_realized;
    std::array<Decimal, 2> closed_leg_fees;
    std::array<Decimal, 2> closed_leg_funding;

    std::array<CandleSeries, 2> live{CandleSeries(1440), CandleSeries(1440)};  // sell_a, buy_a
    double last_sell_a = 0;
    double last_buy_a = 0;
    std::int64_t next_funding_ms = 0;

    // Returns the stored vector itself, so edits change the binding, and adding or removing a
    // level can invalidate references into it.
    std::vector<Level>& levels(contracts::LevelSide side)
    {
        return side == contracts::LevelSide::entry ? entry_levels : exit_levels;
    }
    // A non-empty list wins over the single lot: a list of 1 and 5 with a single lot of 2 gives 1
    // and 5. An absent or empty list falls back to 2 alone, and with neither set the result is
    // empty, so callers must not assume a first element.
    QList<Decimal> lots() const
    {
        if (config.measure_lots_base && !config.measure_lots_base->isEmpty()) {
            return *config.measure_lots_base;
        }
        return config.measure_lot_base ? QList<Decimal>{*config.measure_lot_base} : QList<Decimal>{};
    }
};

}  // namespace qv::standin
