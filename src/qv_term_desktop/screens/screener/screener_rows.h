#pragma once

// The screener's row lists: search, column sort and paging, the flat list into which related
// bindings are inserted under their parent row, the choice of related markets, the funding
// history rows and the plan's feature switches. Pure functions.

#include "qv_term_desktop/runtime/screener/meta_records.h"
#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"
#include "qv_term_desktop/screens/screener/screener_cells.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace qv::screens::screener {

using Limits = std::vector<std::pair<QString, qv::screener::PlanLimit>>;
using Texts = std::vector<std::pair<QString, QString>>;

inline constexpr const char* FEATURE_FAVORITES = "max_favorites";
inline constexpr const char* FEATURE_ALERTS = "max_alerts";
inline constexpr const char* FEATURE_PRESETS = "max_presets_per_arb_type";
inline constexpr const char* FEATURE_RELATED = "related_bundles";

// One line of the rendered page; header and separator lines carry the parent's row.
struct FlatRow {
    Row row;
    std::optional<QString> parent_key;
    bool header = false;
    bool separator = false;
    bool synthetic() const { return header || separator; }
};

// A sort value: a number, a text, or none.
using SortValue = std::variant<std::monostate, Decimal, QString>;

// The legs whose funding history can be opened, in leg order.
QList<Leg> history_legs(const Row& row);
// Whether any of them is there.
bool has_history(const Row& row);
// (time, rate, period) per episode in the service's order; the first is marked current.
QList<std::array<QString, 3>> history_rows(const qv::screener::HistoryResult& result);
// The leg's outside-tool link, or none.
std::optional<QString> link_for(const Row& row, qsizetype leg_index);

// Rows of which every query token begins one of the row's search words, in their order.
QList<Row> filter_rows(const QList<Row>& rows, const QString& query);
SortValue sort_value(const Row& row, int col);
// The numeric value of a column coloured by its sign, else none.
std::optional<Decimal> signed_value(const Row& row, int col);
// Stable, with the rows lacking a value last in both directions.
QList<Row> sort_rows(const QList<Row>& rows, int col, bool desc);
QList<Row> page_rows(const QList<Row>& rows, int page, int per_page);

QList<FlatRow> flatten(const QList<Row>& rows);
QList<FlatRow> collapse_related(const QList<FlatRow>& flat, const QString& parent_key);
QList<FlatRow> expand_related(const QList<FlatRow>& flat, const QString& parent_key, const QList<Row>& children);

// The leg label and, in parentheses, the market label of its market type.
QString leg_choice_label(const Leg& leg);
// Indexes of the row's first two legs that offer related markets.
QList<qsizetype> related_legs(const Row& row);
std::optional<std::int64_t> related_option_id(const Row& row, qsizetype leg_index,
                                              std::optional<std::int64_t> wanted = std::nullopt);
std::optional<std::pair<qsizetype, std::int64_t>> default_related_choice(const Row& row);
QList<std::int64_t> related_option_ids(const Row& row, qsizetype leg_index, const QList<std::int64_t>& wanted);
// The rows of each chosen processor in the chosen order, each row key once.
QList<Row> merge_related(const QList<std::int64_t>& chosen,
                         const std::vector<std::pair<std::int64_t, QList<Row>>>& by_market);
QString related_markets_text(const QStringList& labels);

bool feature_allowed(const Limits& limits, const QString& code);
bool related_allowed(const Limits& limits);
QString plan_unavailable_text(const Texts& texts, const QString& plan_name);
QString related_locked_text(const Texts& texts);

// The service's text of a key, or none.
std::optional<QString> service_text(const Texts& texts, const QString& key);
// Fills the named placeholders given; any other brace stays in the text as written.
QString fill_known(const QString& text, const QVariantMap& values);

}  // namespace qv::screens::screener
