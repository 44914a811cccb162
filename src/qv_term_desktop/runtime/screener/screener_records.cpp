/*
 * Ties the JSON keys of four screener records to their struct members, so that the reader can fill
 * them without code of its own for each. Each table is a function-local static, built on the first
 * call and shared by reference afterwards.
 */
#include "qv_term_desktop/runtime/screener/screener_records.h"

namespace qv::screener {

using wire::field;
using wire::REQUIRED;

const wire::Schema<LegInstrument>& LegInstrument::schema()
{
    using M = LegInstrument;
    static const wire::Schema<M> s("LegInstrument", field("exchange_id", &M::exchange_id, REQUIRED),
                                   field("exchange", &M::exchange), field("exchange_code", &M::exchange_code),
                                   field("ticker", &M::ticker), field("market", &M::market),
                                   field("link_tool", &M::link_tool));
    return s;
}

const wire::Schema<LegsAnswer>& LegsAnswer::schema()
{
    using M = LegsAnswer;
    // Not marked REQUIRED, so ScreenerApiClient::legs checks for the list itself before it reads
    // this record.
    static const wire::Schema<M> s("LegsAnswer", field("legs", &M::legs));
    return s;
}

const wire::Schema<HistoryEpisode>& HistoryEpisode::schema()
{
    using M = HistoryEpisode;
    static const wire::Schema<M> s("HistoryEpisode", field("funding_next", &M::funding_next),
                                   field("funding_rate", &M::funding_rate), field("period_hours", &M::period_hours));
    return s;
}

const wire::Schema<HistoryResult>& HistoryResult::schema()
{
    using M = HistoryResult;
    // The exchange and ticker identify the instrument and are REQUIRED; the episodes are not.
    static const wire::Schema<M> s("HistoryResult", field("exchange_id", &M::exchange_id, REQUIRED),
                                   field("ticker", &M::ticker, REQUIRED), field("episodes", &M::episodes));
    return s;
}

}  // namespace qv::screener
