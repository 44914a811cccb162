#pragma once

// One page of the screener's filter curtain for one mode: a row per markets-compared pairing
// with the template's thresholds for it. Every settled edit goes to `on_request` as one filter
// request for that row's processor; several cells of a column can be picked and pasted at once.

#include "qv_term_desktop/screens/screener/screener_filters.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTableWidget>

#include <functional>

namespace qv::screens::screener {

class Debounce;
class PickGroup;
class PresetField;

class PairFilterGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int NAME_COL = 0;
    static constexpr int SPREAD_COL = 1;
    static constexpr int ASKBID_COL = 2;
    static constexpr int LIFETIME_COL = 3;
    static constexpr int VALUE_COL = 1;
    // The column-store key of a mode's grid.
    static QString table_key(const QString& mode);

    explicit PairFilterGrid(const QString& mode, QWidget* parent = nullptr);

    std::function<void(const QString& key, const FilterRequest& request)> on_request = [](const QString&,
                                                                                          const FilterRequest&) {};

    const QString& mode() const { return mode_; }
    void set_rows(const QList<PairGridRow>& rows);
    PresetField* field(int row, const QString& name) const;
    QList<std::int64_t> processor_ids() const;
    // The price mode's last-price bounds as the fields hold them, one per row; empty elsewhere.
    QList<qv::screener::SpreadFilter> spread_filters() const;
    bool mark_error(const QString& key);
    void clear_errors();
    void flush();
    bool has_pending() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build_rows(const QList<PairGridRow>& rows);
    void fill_row(int row, const PairGridRow& values);
    void edited(int row, const QString& cell);
    void update_off_hint(int row);
    QString cell_key(int row, const QString& cell) const;

    QString mode_;
    QList<PairGridRow> rows_;
    QList<QHash<QString, PresetField*>> fields_;
    QHash<QString, QList<PresetField*>> errors_;
    Debounce* debounce_;
    PickGroup* picks_;
};

}  // namespace qv::screens::screener
