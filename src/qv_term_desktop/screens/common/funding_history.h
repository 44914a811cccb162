#pragma once

// The funding history of one or two perpetual legs side by side: per leg a caption, a note
// (loading, empty or the failure) and a table of funding episodes read from the screener.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"

#include <QList>
#include <QString>

#include <array>
#include <memory>

class QLabel;
class QTableView;

namespace qv::widgets {
class RowsModel;
}

namespace qv::screener {
class ScreenerApiClient;
}

namespace qv::screens::common {

inline constexpr int HISTORY_COL_W = 480;
inline constexpr int HISTORY_GAP = 24;
inline constexpr int HISTORY_MIN_H = 440;

// (time, rate, period) per episode, in the service's order; the first row is the current one.
QList<std::array<QString, 3>> history_rows(const qv::screener::HistoryResult& result);
// "exchange:ticker".
QString history_leg_label(const qv::screener::ScreenerLeg& leg);

class FundingHistoryDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    // Loads nothing yet; deleted when closed.
    FundingHistoryDialog(std::shared_ptr<qv::screener::ScreenerApiClient> client, QList<qv::screener::ScreenerLeg> legs,
                         QWidget* parent = nullptr);

    // Asks for every leg's history at the same time and fills each column as its answer comes.
    async::Task<> load();
    // Fills one leg's column as its answer would (the gallery draws the dialog with it).
    void show_history(int leg, const qv::screener::HistoryResult& result);

    const QList<qv::screener::ScreenerLeg>& legs() const { return legs_; }
    QLabel* note(int leg) const { return columns_[leg].note; }
    QTableView* table(int leg) const { return columns_[leg].table; }

private:
    struct Column {
        QLabel* note = nullptr;
        QTableView* table = nullptr;
        widgets::RowsModel* model = nullptr;
    };
    async::Task<> load_leg(int index);

    std::shared_ptr<qv::screener::ScreenerApiClient> client_;
    QList<qv::screener::ScreenerLeg> legs_;
    QList<Column> columns_;
};

}  // namespace qv::screens::common
