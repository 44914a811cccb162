/*
 * Turns alert and blacklist records into table rows and passes the full set to set_rows(), whose
 * delta goes back to the caller. Alert rows also carry data behind their cells: the alert id in
 * the action cell and the leg lines in the binding cell. alert_id() reads that id back, so both
 * sides must use the same cell and role.
 */
#include "qv_term_desktop/screens/screener/screener_lists_model.h"

#include "qv_term_desktop/kit/widgets/item_roles.h"

namespace qv::screens::screener {

AlertsModel::AlertsModel(QObject* parent) : RowsModel(alert_cols(), parent)
{}

widgets::RowsDelta AlertsModel::show(const QList<Alert>& alerts, const ExchangeCodes& codes, const QString& profit)
{
    QList<widgets::CellRow> rows;
    rows.reserve(alerts.size());
    for (const Alert& alert : alerts) {
        widgets::CellRow row = widgets::cell_row(alert_table_cells(alert, codes));
        row[action].set(widgets::ROW_KEY_ROLE, qlonglong(alert.id));
        row[binding].set(widgets::LEGS_ROLE, QVariant::fromValue(alert_leg_lines(alert, codes)));
        // An unknown condition counts as not met, and a switched-off alert is not highlighted even
        // if its condition holds.
        const bool met = alert.is_active && alert.condition_met.value_or(false);
        row[current].foreground(met ? std::optional<QString>(profit) : std::nullopt, met);
        rows.append(std::move(row));
    }
    return set_rows(std::move(rows));
}

std::optional<std::int64_t> AlertsModel::alert_id(int row) const
{
    // Covers -1, the row of an invalid index, before cell() is reached.
    if (row < 0 || row >= rowCount()) return std::nullopt;
    const QVariant id = cell(row, action).get(widgets::ROW_KEY_ROLE);
    return id.isValid() ? std::optional<std::int64_t>(id.toLongLong()) : std::nullopt;
}

BlacklistModel::BlacklistModel(QObject* parent) : RowsModel(blacklist_cols(), parent)
{}

widgets::RowsDelta BlacklistModel::show(const QList<qv::screener::BlacklistItem>& items)
{
    QList<widgets::CellRow> rows;
    rows.reserve(items.size());
    for (const qv::screener::BlacklistItem& item : items) rows.append(widgets::cell_row(blacklist_cells(item)));
    return set_rows(std::move(rows));
}

}  // namespace qv::screens::screener
