#pragma once

// What the screener service tells of itself and of the user: the meta data (plan and its
// limits, texts, alert defaults, polling bounds, profile) and the catalogue of processors,
// market types, exchanges and quotes.

#include "qv_term_desktop/runtime/screener/alert_records.h"
#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/model.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv::screener {

using wire::Decimal;

struct ModeInfo {
    std::int64_t id = 0;
    QString code;
    std::optional<QString> name;
    std::optional<QString> icon;
    static const wire::Schema<ModeInfo>& schema();
};

struct PlanLimit {
    bool allowed = true;
    std::optional<Decimal> limit;  // a count, or a percent for "min_spread"
    static const wire::Schema<PlanLimit>& schema();
};

struct PlanInfo {
    std::optional<QString> code;
    QString name;
    std::vector<std::pair<QString, PlanLimit>> limits;  // a feature missing here is allowed
    // The limit of a feature, or none when the plan does not name it.
    const PlanLimit* limit_of(const QString& feature) const;
    static const wire::Schema<PlanInfo>& schema();
};

struct Polling {
    std::int64_t scan_min_interval_seconds = 10;
    std::int64_t events_poll_seconds = 20;
    std::int64_t shared_scan_ttl_seconds = 10;
    static const wire::Schema<Polling>& schema();
};

struct ProfileInfo {
    std::int64_t profile_id = 0;
    std::optional<QString> uid;
    std::optional<std::int64_t> timezone;
    static const wire::Schema<ProfileInfo>& schema();
};

struct Meta {
    QList<ModeInfo> modes;
    PlanInfo plan;
    std::vector<std::pair<QString, QString>> texts;  // worded by the service
    AlertDefaults alert_defaults;
    Polling polling;
    ProfileInfo profile;
    // The service's text of that key, or none.
    std::optional<QString> text(const QString& key) const;
    static const wire::Schema<Meta>& schema();
};

struct ProcessorInfo {
    std::int64_t id = 0;
    std::optional<QString> code;
    std::optional<QString> display_name;
    std::optional<QString> market_type_a;
    std::optional<QString> market_type_b;
    std::optional<std::int64_t> sort_order;
    static const wire::Schema<ProcessorInfo>& schema();
};

struct MarketTypeInfo {
    std::int64_t id = 0;
    std::optional<QString> code;
    std::optional<QString> display_name;
    std::optional<std::int64_t> exchange_type_id;
    std::optional<std::int64_t> market_type_id;
    std::optional<std::int64_t> sort_order;
    static const wire::Schema<MarketTypeInfo>& schema();
};

struct ExchangeInfo {
    std::int64_t id = 0;
    std::optional<QString> name;
    std::optional<QString> code;
    std::optional<QString> ticker_code;
    std::optional<QString> exchange_type;  // "cex" or "dex"; none counts as "cex"
    bool perp = false;
    bool spot = false;
    bool funding_rate = false;
    bool funding_next = false;
    QString type() const { return exchange_type.value_or(QStringLiteral("cex")); }
    static const wire::Schema<ExchangeInfo>& schema();
};

struct QuoteInfo {
    std::int64_t id = 0;
    std::optional<QString> ticker;
    bool stablecoin = false;
    bool crypto = false;
    static const wire::Schema<QuoteInfo>& schema();
};

struct Catalog {
    std::vector<std::pair<QString, QList<ProcessorInfo>>> processors;  // by mode, in offer order
    QList<MarketTypeInfo> market_types;
    QList<ExchangeInfo> exchanges;
    QList<QuoteInfo> quotes;
    static const wire::Schema<Catalog>& schema();
};

}  // namespace qv::screener
