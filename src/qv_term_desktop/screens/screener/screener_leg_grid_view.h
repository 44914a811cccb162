#pragma once

// The "Global filters" page of the screener's filter curtain: per market type the exchanges and
// quotes allowed, the 24-hour volume range, and one last-update limit for all. Every settled edit
// goes to `on_request` as one filter request under its key; the grid is refilled from the
// template each save answers with.

#include "qv_term_desktop/screens/screener/screener_filters.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTableWidget>

#include <array>
#include <functional>
#include <optional>

namespace qv::widgets {
class PickerField;
class PopupList;
}  // namespace qv::widgets

namespace qv::screens::screener {

class Debounce;
class PresetField;

class LegFilterGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr const char* TABLE_KEY = "screener.filters.global";
    static constexpr int LABEL_COL = 0;
    static constexpr int EXCH_ROW = 0;
    static constexpr int QUOTE_ROW = 1;
    static constexpr int VOLUME_ROW = 2;
    static constexpr int UPDATED_ROW = 3;

    explicit LegFilterGrid(QWidget* parent = nullptr);

    std::function<void(const QString& key, const FilterRequest& request)> on_request = [](const QString&,
                                                                                          const FilterRequest&) {};

    void set_context(const std::optional<Catalog>& catalog, const CoreExchanges& core);
    void set_template(const TemplateDetail& tpl);
    QHash<QString, QList<std::int64_t>> exchange_ids() const { return exchanges_; }
    QHash<QString, QList<std::int64_t>> quote_ids() const { return quotes_; }
    void choose_exchanges(const QString& market_type, const QList<std::int64_t>& ids);
    void choose_quotes(const QString& market_type, const QList<std::int64_t>& ids, qsizetype total);
    void mark_error(const QString& key);
    void clear_errors();
    void flush();
    bool has_pending() const;

    // The widgets of one market type's column.
    struct Column {
        QString market_type;
        widgets::PickerField* exchanges = nullptr;
        widgets::PickerField* quotes = nullptr;
        PresetField* volume_min = nullptr;
        PresetField* volume_max = nullptr;
        PresetField* minutes = nullptr;
    };
    const std::array<Column, 4>& columns() const { return columns_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build_column(int index);
    void refresh_summaries();
    void fill_exchanges(widgets::PopupList* list, const QString& market_type);
    void fill_quotes(widgets::PopupList* list, const QString& market_type);
    void schedule(const QString& key, FilterRequest request);
    void volume_edited(const Column& column);
    void minutes_edited(PresetField* source);
    void mark(const QString& key, const QList<QWidget*>& widgets);

    std::optional<Catalog> catalog_;
    CoreExchanges core_;
    std::optional<TemplateDetail> template_;
    QHash<QString, QList<std::int64_t>> exchanges_;
    QHash<QString, QList<std::int64_t>> quotes_;
    QHash<QString, QList<QWidget*>> errors_;
    std::array<Column, 4> columns_;
    Debounce* debounce_;
};

}  // namespace qv::screens::screener
