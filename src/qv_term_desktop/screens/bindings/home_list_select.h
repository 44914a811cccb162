#pragma once

// Which bindings the home list shows and in what order: the status filter, the search, the four
// "from" thresholds, the sorts and the page cut. Every function returns a new list.

#include "qv_term_desktop/screens/bindings/home_list_cells.h"

#include <QHash>
#include <QUuid>

#include <vector>

namespace qv::screens::bindings {

inline const QString FILTER_ALL = QStringLiteral("all");
inline const QString FILTER_NOT_ARCHIVED = QStringLiteral("not_archived");

inline const QString SORT_DEFAULT = QStringLiteral("default");
inline const QString SORT_ASC = QStringLiteral("asc");
inline const QString SORT_DESC = QStringLiteral("desc");
inline const QString DATE_DESC = QStringLiteral("date_desc");
inline const QString DATE_ASC = QStringLiteral("date_asc");
inline const QString DATE_OFF = QStringLiteral("date_off");
inline const QString DELTA_NONE = QStringLiteral("delta_none");
inline const QString DELTA_DESC = QStringLiteral("delta_desc");
inline const QString DELTA_ASC = QStringLiteral("delta_asc");

// The rows are the caller's records, referred to and never copied.
using Views = std::vector<const BindingListView*>;
using ValueMap = QHash<QUuid, OptDecimal>;

// (key, label) in menu order.
QList<std::pair<QString, QString>> status_filters();

Views filter_views(const Views& views, const QString& key);
Views filter_by_name(const Views& views, const QString& query);
// With a minimum, only the bindings whose value exists and is at least it.
Views filter_by_value(const Views& views, const ValueMap& values, const OptDecimal& minimum);
Views filter_by_delta(const Views& views, const ValueMap& deltas, const OptDecimal& minimum);

QString next_sort(const QString& state);
QString next_date_sort(const QString& state);
QString next_delta_sort(const QString& state);

Views sort_strategies(const Views& views, const QString& created, const QString& name,
                      const QString& activity = DATE_OFF);
Views sort_by_delta(const Views& views, const ValueMap& deltas, const QString& state);

Views paginate(const Views& items, int page, int rows_per_page = 50);

// Everything the home list knows of its bindings beside the bindings themselves, by binding id.
struct HomeData {
    QHash<QUuid, SpreadRangeView> ranges;
    QHash<QUuid, LiveSpreadView> live;
    QHash<QUuid, BindingFundingRow> funding;
    QHash<QUuid, BindingTotalsView> totals;
    QHash<QUuid, Decimal> unrealized;

    const SpreadRangeView* range_of(const QUuid& id) const;
    const LiveSpreadView* live_of(const QUuid& id) const;
    const BindingFundingRow* funding_of(const QUuid& id) const;
    const BindingTotalsView* totals_of(const QUuid& id) const;
    Decimal unrealized_of(const QUuid& id) const;
};

// The choices of the header and the top bar.
struct Selection {
    QString status = FILTER_NOT_ARCHIVED;
    QString query;
    OptDecimal min_delta;
    OptDecimal min_entry;
    OptDecimal min_exit;
    OptDecimal min_funding;
    QString mode = CONVERGENCE;
    QString created_sort = DATE_DESC;
    QString name_sort = SORT_DEFAULT;
    QString activity_sort = DATE_OFF;
    QString delta_sort = DELTA_NONE;
    int page = 1;
    int rows_per_page = 50;
};

struct Picked {
    Views rows;             // the rows of the page
    int page = 1;           // the page shown, clamped
    int pages = 1;          // the page count
    qsizetype matched = 0;  // rows on every page together
};

// Source (live bindings, then the archived ones when the filter can show them), status filter,
// search, the four thresholds, order, page.
Picked pick_rows(const QList<BindingListView>& live, const QList<BindingListView>& archived, const HomeData& data,
                 const Selection& sel);

}  // namespace qv::screens::bindings
