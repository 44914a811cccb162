#pragma once

// What the screener service answers about instruments: a binding's leg resolved to the
// screener's instrument, and the funding history of one instrument.

#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::screener {

using wire::Decimal;

// A leg as the screener is asked about it: exchange code (trimmed, lower case), ticker
// (trimmed, upper case) and market ("perp" or "spot").
struct LegKey {
    QString exchange;
    QString ticker;
    QString market;
    friend bool operator==(const LegKey&, const LegKey&) = default;
};

inline size_t qHash(const LegKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.exchange, key.ticker, key.market);
}

struct LegInstrument {
    std::int64_t exchange_id = 0;
    std::optional<QString> exchange;  // display name
    std::optional<QString> exchange_code;
    QString ticker;
    QString market;
    std::optional<QString> link_tool;  // the instrument's page in the outside tool
    static const wire::Schema<LegInstrument>& schema();
};

// The answer of "/screener/legs": one entry per asked leg, null where the screener knows none.
struct LegsAnswer {
    QList<std::optional<LegInstrument>> legs;
    static const wire::Schema<LegsAnswer>& schema();
};

struct HistoryEpisode {
    std::optional<QDateTime> funding_next;
    std::optional<Decimal> funding_rate;  // percent
    std::optional<Decimal> period_hours;
    static const wire::Schema<HistoryEpisode>& schema();
};

struct HistoryResult {
    std::int64_t exchange_id = 0;
    QString ticker;
    QList<HistoryEpisode> episodes;  // the current one first
    static const wire::Schema<HistoryResult>& schema();
};

// The part of a screener leg that the funding history reads.
struct ScreenerLeg {
    std::int64_t exchange_id = 0;
    QString exchange;
    QString ticker;
    friend bool operator==(const ScreenerLeg&, const ScreenerLeg&) = default;
};

}  // namespace qv::screener
