#pragma once

// The user's filter templates with their filters, and the named processor sets (presets).

#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv::screener {

using wire::Decimal;

// A pair of bounds; none means no bound on that side.
struct Range {
    std::optional<Decimal> min;
    std::optional<Decimal> max;
    static const wire::Schema<Range>& schema();
};

struct TemplateSummary {
    std::int64_t id = 0;
    QString name;
    bool is_default = false;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
    static const wire::Schema<TemplateSummary>& schema();
};

struct VolumeFilter {
    std::optional<QString> market_type;
    std::optional<Range> range;  // 24-hour volume, USD
    bool include_no_volume = true;
    static const wire::Schema<VolumeFilter>& schema();
};

struct FreshnessFilter {
    std::optional<QString> market_type;
    std::optional<std::int64_t> max_minutes;
    static const wire::Schema<FreshnessFilter>& schema();
};

struct SpreadFilter {
    std::int64_t processor_id = 0;
    std::optional<Range> last;    // percent
    std::optional<Range> askbid;  // percent; absent on a present filter: that pair is off
    bool include_no_askbid = false;
    static const wire::Schema<SpreadFilter>& schema();
};

struct LifetimeFilter {
    std::int64_t processor_id = 0;
    std::optional<std::int64_t> min_minutes;
    std::optional<std::int64_t> max_minutes;
    static const wire::Schema<LifetimeFilter>& schema();
};

struct FundingRateFilter {
    std::int64_t processor_id = 0;
    std::optional<Range> range;  // percent
    static const wire::Schema<FundingRateFilter>& schema();
};

struct FundingExpiryFilter {
    std::int64_t processor_id = 0;
    std::optional<Decimal> min_rate;  // percent
    static const wire::Schema<FundingExpiryFilter>& schema();
};

// Ids chosen per market type.
using IdsByMarket = std::vector<std::pair<QString, QList<std::int64_t>>>;

struct TemplateDetail : TemplateSummary {
    IdsByMarket exchanges;
    IdsByMarket quotes;
    QList<VolumeFilter> volume;
    QList<FreshnessFilter> freshness;
    QList<SpreadFilter> spread;
    QList<LifetimeFilter> lifetime;
    QList<FundingRateFilter> funding_rate;
    QList<FundingExpiryFilter> funding_expiry;
    static const wire::Schema<TemplateDetail>& schema();
};

struct TemplatesResult {
    QList<TemplateSummary> templates;
    static const wire::Schema<TemplatesResult>& schema();
};

struct TemplateDefaultResult {
    std::int64_t template_id = 0;  // the new default
    QList<TemplateSummary> templates;
    static const wire::Schema<TemplateDefaultResult>& schema();
};

// A named set of processors of one mode.
struct Preset {
    std::int64_t id = 0;
    QString name;
    QList<std::int64_t> processor_ids;
    std::optional<QString> mode;
    static const wire::Schema<Preset>& schema();
};

struct PresetsResult {
    QString mode;
    QList<Preset> presets;
    static const wire::Schema<PresetsResult>& schema();
};

}  // namespace qv::screener
