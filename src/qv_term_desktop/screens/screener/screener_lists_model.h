#pragma once

// The alerts and blacklist tables as Qt item models: one row per record in the service's order.
// Each new set of records announces only the cells whose text or look changed.

#include "qv_term_desktop/kit/widgets/rows_model.h"
#include "qv_term_desktop/screens/screener/screener_texts.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::screens::screener {

class AlertsModel : public widgets::RowsModel {
    Q_OBJECT

public:
    enum Column : int { action, alert, current, processor, binding, mode, created };
    static constexpr int COLUMNS = 7;

    explicit AlertsModel(QObject* parent = nullptr);

    // The current value is painted in `profit` and bold while the alert is switched on and met.
    widgets::RowsDelta show(const QList<Alert>& alerts, const ExchangeCodes& codes, const QString& profit);
    // The id of the alert a row shows (ROW_KEY_ROLE), none outside the rows.
    std::optional<std::int64_t> alert_id(int row) const;
};

class BlacklistModel : public widgets::RowsModel {
    Q_OBJECT

public:
    enum Column : int { market, instrument, added };
    static constexpr int COLUMNS = 3;

    explicit BlacklistModel(QObject* parent = nullptr);

    widgets::RowsDelta show(const QList<qv::screener::BlacklistItem>& items);
};

}  // namespace qv::screens::screener
