#pragma once

// The screener's ranked pairs as its scans, favourites and related lists answer them, and the
// modes and market types they are asked by. Numbers are the service's own (percent values are
// already percent) and are kept exact as Decimal.

#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace qv::screener {

using wire::Decimal;

inline constexpr const char* MODE_PRICE = "price_spread";
inline constexpr const char* MODE_RATE = "funding_rate";
inline constexpr const char* MODE_EXPIRY = "funding_expiry";
// In the order of the mode selector.
inline constexpr std::array<const char*, 3> MODES = {MODE_PRICE, MODE_RATE, MODE_EXPIRY};
// Exchange type, "_", market kind; in the order of the global filter grid's columns.
inline constexpr std::array<const char*, 4> MARKET_TYPES = {"cex_perp", "cex_spot", "dex_perp", "dex_spot"};

struct LegFunding {
    std::optional<Decimal> rate;     // percent
    std::optional<Decimal> rate_8h;  // percent, scaled to 8 hours
    std::optional<std::int64_t> period_hours;
    std::optional<QDateTime> next_at;
    friend bool operator==(const LegFunding&, const LegFunding&) = default;
    static const wire::Schema<LegFunding>& schema();
};

// A markets-compared choice for the related pairs of one leg.
struct RelatedOption {
    QString market_type;
    std::int64_t processor_id = 0;
    std::optional<QString> processor_code;
    std::optional<QString> display_name;
    friend bool operator==(const RelatedOption&, const RelatedOption&) = default;
    static const wire::Schema<RelatedOption>& schema();
};

}  // namespace qv::screener

namespace qv::wire {

// A leg's related options depend on its market type only, so the lists of a scan repeat from leg
// to leg: a list whose bytes equal those of one of the last few read on this thread is that list
// again (reading is a pure function of the bytes) and shares its items; any other is read as
// every list is.
template <>
struct Codec<QList<screener::RelatedOption>> : ListCodec<QList<screener::RelatedOption>, screener::RelatedOption> {
    static void read(od::value& v, QList<screener::RelatedOption>& out, unsigned flags);
};

}  // namespace qv::wire

namespace qv::screener {

// One leg of a row: the first is the MAX leg, the second the MIN leg.
struct Leg {
    QString rank_role;  // "max_rate", "min_rate", "early", "late" or empty
    std::int64_t exchange_id = 0;
    QString exchange;       // display name
    QString exchange_code;  // the core service's exchange code
    std::optional<QString> exchange_type;
    QString market_kind = QStringLiteral("perp");
    QString market_type;
    QString ticker;
    QString tv_ticker;
    std::optional<QString> quote;
    std::optional<QString> prefix;
    bool stablecoin = true;
    std::optional<Decimal> last_price;  // USD
    std::optional<Decimal> last_price_raw;
    std::optional<Decimal> bid1;
    std::optional<Decimal> ask1;
    std::optional<Decimal> volume_24h_usd;
    std::optional<Decimal> volume_24h_raw;
    std::optional<LegFunding> funding;  // a leg with funding has a funding history
    std::optional<QDateTime> updated_at;
    std::optional<QString> link_tool;
    QList<RelatedOption> related_options;
    friend bool operator==(const Leg&, const Leg&) = default;
    static const wire::Schema<Leg>& schema();
};

// What names a pair across scans, favourites and alerts; sent back whole.
struct Identity {
    std::int64_t processor_id = 0;
    QString ticker_max;
    std::int64_t exchange_id_max = 0;
    QString ticker_min;
    std::int64_t exchange_id_min = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
    static const wire::Schema<Identity>& schema();
};

struct Metrics {
    std::optional<Decimal> spread_last_pct;
    std::optional<Decimal> spread_bid_ask_pct;
    std::optional<Decimal> funding_diff_8h;
    std::optional<Decimal> time_diff_minutes;
    std::optional<Decimal> lifetime_minutes;
    bool lifetime_open_ended = false;  // the lifetime is at least the value given
    friend bool operator==(const Metrics&, const Metrics&) = default;
    static const wire::Schema<Metrics>& schema();
};

struct ProcessorRef {
    std::int64_t id = 0;
    std::optional<QString> code;
    std::optional<QString> name;
    friend bool operator==(const ProcessorRef&, const ProcessorRef&) = default;
    static const wire::Schema<ProcessorRef>& schema();
};

// One ranked pair.
struct Row {
    QString key;  // stable across refreshes
    QString mode;
    ProcessorRef processor;
    QString base_asset;
    Identity identity;
    QList<Leg> legs;  // MAX, then MIN
    Metrics metrics;
    std::optional<QString> binding_code;  // none: the row cannot be traded
    std::optional<QString> tv_formula;
    bool favorite = false;
    std::optional<QDateTime> computed_at;
    friend bool operator==(const Row&, const Row&) = default;
    static const wire::Schema<Row>& schema();
};

struct CacheInfo {
    QString status;
    std::int64_t ttl_seconds = 0;
    static const wire::Schema<CacheInfo>& schema();
};

struct ScanResult {
    QString mode;
    std::int64_t template_id = 0;  // 0 for favourites
    QList<std::int64_t> processor_ids;
    QList<Row> rows;
    std::int64_t total_found = 0;
    std::optional<std::int64_t> limit;  // 0: the plan shows no scan results
    std::optional<QDateTime> computed_at;
    CacheInfo cache;
    static const wire::Schema<ScanResult>& schema();
};

struct RelatedLeg {
    std::int64_t exchange_id = 0;
    QString ticker;
    QString market_type;
    QString base_asset;
    static const wire::Schema<RelatedLeg>& schema();
};

struct RelatedResult {
    QString mode;
    RelatedLeg leg;
    QList<RelatedOption> options;  // empty: keep the choices held before
    QList<Row> rows;
    std::optional<QDateTime> computed_at;
    static const wire::Schema<RelatedResult>& schema();
};

struct FavoritesResult {
    QString mode;
    QList<std::int64_t> processor_ids;
    QList<Row> rows;
    std::int64_t removed = 0;  // dead pairs dropped on this request
    std::optional<QDateTime> computed_at;
    static const wire::Schema<FavoritesResult>& schema();
};

}  // namespace qv::screener

// Plain members only (texts, lists, decimals, optionals of them), none pointing into the record:
// lists of these records grow by moving their bytes.
Q_DECLARE_TYPEINFO(qv::screener::RelatedOption, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qv::screener::Leg, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qv::screener::Row, Q_RELOCATABLE_TYPE);
