#pragma once

// The four deal tables (overall statistics, arbitrage deals, exchange positions, orders) as
// views over their models: column layouts kept in the column store, money lines coloured by sign,
// exchange marks, copyable order ids, shareable deals and the positions' status filter. The host
// hands them the rows to show.

#include "qv_term_desktop/screens/common/deal_table_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTableView;
class QAbstractItemModel;
class QWidget;

namespace qv::widgets {
class HeaderFilterCombo;
}

namespace qv::screens::common {

inline constexpr int STATUS_FILTER_BAND = 24;
inline constexpr int WIDE_COL = 128;

struct DataTableOptions {
    bool equal = true;
    bool movable = true;
    int header_reserve = 0;
    std::optional<int> default_width;
};

// A read-only view of the model's whole rows with the shared table style, a wrapping header,
// wrapped cells that are not refitted by themselves, the header-height grip, sideways wheel
// scrolling and its column layout kept under the key.
QTableView* data_table(QAbstractItemModel* model, const QString& key, const DataTableOptions& options = {},
                       QWidget* parent = nullptr);

// "detail": one binding's screen; "list": the home list, every table led by a binding column.
enum class DataScope { detail, list };

struct DataTableSpec {
    QString title;
    QTableView* table = nullptr;
    QString key;
};

class DataTables : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool binding_col = false;
        std::function<void(const QString&)> on_copy;  // an order id was copied
        std::function<void(int row)> on_share;        // none: the deals table shares nothing
    };

    // The tables are children of `parent` until a host puts them elsewhere.
    DataTables(DataScope scope, Options options, QWidget* parent);

    bool binding_col() const { return binding_col_; }
    // The column-store key of one of the four tables.
    QString key(const QTableView* table) const;
    // Tab title, table and key of the four tables, in tab order.
    QList<DataTableSpec> specs() const;

    // Called with "all", "open" or "closed" whenever the positions filter changes.
    void on_filter(std::function<void(const QString&)> callback) { on_filter_ = std::move(callback); }

    // The rows to show, one per record (see DealTableModel); each refits the rows that changed.
    void show_orders(const QList<common::OrderView>& shown, const QList<QStringList>& texts);
    void show_positions(const QList<common::PositionView>& shown, const QList<std::pair<QStringList, QString>>& rows);
    void show_deals(const QList<common::PairRow>& rows, const QList<bool>& shareable);
    void show_stats(const QList<QStringList>& rows, const QList<QStringList>& exchanges, const QString& tip);
    // Empties the tables; the statistics keep `stats_rows` empty rows.
    void clear(int stats_rows = 0);

    QTableView* stats = nullptr;
    QTableView* pair = nullptr;
    QTableView* positions = nullptr;
    QTableView* orders = nullptr;
    common::DealTableModel* stats_model = nullptr;
    common::DealTableModel* pair_model = nullptr;
    common::DealTableModel* positions_model = nullptr;
    common::DealTableModel* orders_model = nullptr;
    std::optional<int> share_col;  // the deals table's share column, none without sharing
    QString status_filter = common::POSITION_ALL;
    widgets::HeaderFilterCombo* filter_combo = nullptr;

private:
    int shift(int col) const { return binding_col_ ? col + 1 : col; }
    template <std::size_t N>
    QList<int> shifted(const std::array<int, N>& cols) const
    {
        QList<int> out;
        for (int c : cols) {
            out.append(shift(c));
        }
        return out;
    }

    bool binding_col_;
    QString stats_key_;
    QString pair_key_;
    QString positions_key_;
    QString orders_key_;
    std::function<void(const QString&)> on_filter_ = [](const QString&) {};
};

}  // namespace qv::screens::common
