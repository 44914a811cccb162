#pragma once

// The screener's filter edits: the request of each filter kind with its exact body, the reading
// of typed numbers, the grid cells made from a template and the catalogue, the preset values of
// the filter fields, and whether a leg or an exchange can be traded through the core service.
// Pure functions.

#include "qv_term_contracts/reference.h"
#include "qv_term_desktop/runtime/screener/meta_records.h"
#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/runtime/screener/template_records.h"
#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

namespace qv::screens::screener {

using Decimal = wire::Decimal;
using OptDecimal = std::optional<wire::Decimal>;
using Catalog = qv::screener::Catalog;
using TemplateDetail = qv::screener::TemplateDetail;
using CoreExchanges = QList<contracts::ExchangeView>;

// One edit of a filter template: its kind and JSON body.
struct FilterRequest {
    QString kind;
    wire::Json body;
    friend bool operator==(const FilterRequest&, const FilterRequest&) = default;
};

// One column of the global filter grid.
struct LegArea {
    QString market_type;
    QList<std::int64_t> exchange_ids;
    QList<std::int64_t> quote_ids;
    OptDecimal volume_min;
    OptDecimal volume_max;
};

// One row of a per-mode filter grid; none where the template sets no bound.
struct PairGridRow {
    std::int64_t processor_id = 0;
    QString name;
    OptDecimal spread_min;
    OptDecimal spread_max;
    OptDecimal askbid_min;
    OptDecimal askbid_max;
    std::optional<std::int64_t> lifetime_min;
    std::optional<std::int64_t> lifetime_max;
    OptDecimal funding_min;
    OptDecimal expiry_min_rate;
};

// (display name, exchange id, exchange code)
using AreaExchange = std::tuple<QString, std::int64_t, QString>;
// (ticker, quote id)
using QuoteChoice = std::pair<QString, std::int64_t>;

// Values offered by the filter fields, in this order.
extern const QStringList VOLUME_MIN_PRESETS;
extern const QStringList VOLUME_MAX_PRESETS;
extern const QStringList UPDATED_PRESETS;
extern const QStringList SPREAD_MIN_PRESETS;
extern const QStringList SPREAD_MAX_PRESETS;
extern const QStringList LIFETIME_MIN_PRESETS;
extern const QStringList LIFETIME_MAX_PRESETS;
extern const QStringList FUNDING_MIN_PRESETS;

// Longer typed text is no number anyone means.
inline constexpr qsizetype MAX_NUMBER_TEXT = 64;

// Typed text as a decimal, "," read as the point: an optional sign and digits with an optional
// fraction; no exponent. Empty text, a lone point and anything else give none.
OptDecimal parse_number(const QString& text);
// The two bounds, swapped when both are present and the upper is below the lower.
std::pair<OptDecimal, OptDecimal> ordered_range(OptDecimal lower, OptDecimal upper);

FilterRequest exchanges_request(const QString& market_type, const QList<std::int64_t>& exchange_ids);
FilterRequest quotes_request(const QStringList& market_types, const QList<std::int64_t>& quote_ids);
FilterRequest volume_request(const QStringList& market_types, OptDecimal lower, OptDecimal upper);
FilterRequest freshness_request(std::int64_t minutes);
// kind: "last" or "askbid"; an "askbid" edit without bounds switches that filter off.
FilterRequest spread_request(const QList<std::int64_t>& processor_ids, const QString& kind, OptDecimal lower,
                             OptDecimal upper);
FilterRequest lifetime_request(const QList<std::int64_t>& processor_ids, OptDecimal lower, OptDecimal upper);
FilterRequest funding_rate_request(const QList<std::int64_t>& processor_ids, OptDecimal lower);
FilterRequest funding_expiry_request(const QList<std::int64_t>& processor_ids, OptDecimal lowest_rate);

// One area per market type, in the order of the grid's columns.
std::array<LegArea, 4> leg_grid_cells(const TemplateDetail& tpl);
std::vector<AreaExchange> area_exchanges(const Catalog& catalog, const QString& market_type);
// (stablecoin quotes, other quotes)
std::pair<QList<QuoteChoice>, QList<QuoteChoice>> quote_groups(const Catalog& catalog);
QList<PairGridRow> pair_grid_rows(const TemplateDetail& tpl, const QString& mode, const Catalog& catalog);
// (display name, processor id) of the mode's processors in the catalogue's order.
QList<std::pair<QString, std::int64_t>> mode_processors(const Catalog& catalog, const QString& mode);

// The ids of the exchanges offered for the market type that the core service trades.
QSet<std::int64_t> tradable_exchange_ids(const Catalog& catalog, const CoreExchanges& core, const QString& market_type);
bool is_spot_spot(const qv::screener::Row& row);
bool is_row_tradable(const qv::screener::Row& row, const CoreExchanges& core);

}  // namespace qv::screens::screener
