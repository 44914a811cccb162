#pragma once

// The user's screener alerts, the events they fire, the options of a new alert, favourite
// toggles and the blacklist, as the screener service answers them.

#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::screener {

using wire::Decimal;

struct AlertLeg {
    std::int64_t exchange_id = 0;
    std::optional<QString> exchange;
    QString ticker;
    QString tv_ticker;
    QString market_kind = QStringLiteral("perp");
    static const wire::Schema<AlertLeg>& schema();
};

struct AlertMetric {
    std::int64_t id = 0;
    std::optional<QString> code;  // "spread_last_price", "spread_bid_ask", "funding_rate_diff"
    std::optional<QString> name_key;
    std::optional<QString> unit;
    static const wire::Schema<AlertMetric>& schema();
};

struct AlertType {
    std::int64_t id = 0;
    std::optional<QString> code;  // "greater_than", "less_than", "in_range", "out_of_range"
    std::optional<QString> name_key;
    bool requires_range = false;
    static const wire::Schema<AlertType>& schema();
};

struct Trigger {
    QString raw;
    std::optional<Decimal> lower;  // also the threshold of "greater_than"
    std::optional<Decimal> upper;  // also the threshold of "less_than"
    static const wire::Schema<Trigger>& schema();
};

struct AlertMetricOption : AlertMetric {
    bool requires_data_check = false;
    bool available = true;  // the metric has data for the pair asked
    static const wire::Schema<AlertMetricOption>& schema();
};

struct AlertDefaults {
    std::int64_t expiry_days = 30;
    std::int64_t repeat_limit = 60;
    std::int64_t repeat_period_minutes = 5;
    static const wire::Schema<AlertDefaults>& schema();
};

struct AlertOptions {
    std::int64_t processor_id = 0;
    QList<AlertMetricOption> metrics;
    QList<AlertType> types;
    AlertDefaults defaults;
    static const wire::Schema<AlertOptions>& schema();
};

struct Alert {
    std::int64_t id = 0;
    QString mode;
    ProcessorRef processor;
    QList<AlertLeg> legs;  // MAX, then MIN
    AlertMetric metric;
    AlertType type;
    Trigger trigger;
    bool is_active = true;
    bool is_repeat = false;
    std::optional<std::int64_t> repeat_period_minutes;
    std::optional<std::int64_t> repeat_limit;
    std::optional<std::int64_t> repeat_count;
    bool keep_after_done = false;
    std::optional<QDateTime> activated_at;
    std::optional<QDateTime> expires_at;
    std::optional<QDateTime> last_triggered_at;
    std::optional<QDateTime> created_at;
    std::optional<Decimal> current_value;
    std::optional<bool> condition_met;
    static const wire::Schema<Alert>& schema();
};

struct AlertsResult {
    std::int64_t total = 0;
    QList<Alert> alerts;
    std::optional<QDateTime> computed_at;
    static const wire::Schema<AlertsResult>& schema();
};

// One fired notification.
struct AlertEvent {
    std::int64_t id = 0;
    std::optional<QDateTime> at;
    std::int64_t alert_id = 0;
    std::optional<QString> mode;
    ProcessorRef processor;
    QList<AlertLeg> legs;
    AlertMetric metric;
    AlertType type;
    Trigger trigger;
    std::optional<Decimal> current_value;
    bool is_repeat = false;
    std::int64_t repeat_count = 0;
    std::int64_t repeat_limit = 0;
    static const wire::Schema<AlertEvent>& schema();
};

struct AlertEventsResult {
    QList<AlertEvent> events;        // after the cursor asked
    std::int64_t cursor = 0;         // to ask with next time
    std::int64_t poll_seconds = 20;  // 0 or less: no advice
    static const wire::Schema<AlertEventsResult>& schema();
};

struct FavoriteToggle {
    bool favorite = false;
    Identity identity;
    static const wire::Schema<FavoriteToggle>& schema();
};

struct BlacklistItem {
    std::int64_t id = 0;
    QString market_kind;
    QString display;
    std::optional<QDateTime> created_at;
    static const wire::Schema<BlacklistItem>& schema();
};

struct BlacklistResult {
    QList<BlacklistItem> items;
    static const wire::Schema<BlacklistResult>& schema();
};

struct BlacklistAddedItem {
    QString market_kind;
    std::int64_t exchange_id = 0;
    QString ticker;
    QString display;
    static const wire::Schema<BlacklistAddedItem>& schema();
};

struct BlacklistAdded {
    bool added = false;  // false: it was listed already
    BlacklistAddedItem item;
    static const wire::Schema<BlacklistAdded>& schema();
};

struct Removed {
    std::int64_t removed = 0;
    static const wire::Schema<Removed>& schema();
};

// How many alerts went: the service answers a count or a boolean.
struct Deleted {
    wire::Json deleted = 0;
    // true counts 1, false 0; anything else that is not an integer counts 0.
    std::int64_t count() const;
    static const wire::Schema<Deleted>& schema();
};

}  // namespace qv::screener
