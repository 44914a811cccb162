#pragma once

// The home list's page as a Qt model: each row's texts with the colours, icon flags, tooltips
// and leg lines its delegates draw. Which bindings make the page (filter, sort, page) is decided
// before, by the pure functions of home_list_select.

#include "qv_term_desktop/kit/widgets/rows_model.h"
#include "qv_term_desktop/screens/bindings/home_list_select.h"

#include <QHash>
#include <QUuid>

#include <functional>
#include <optional>

namespace qv::screens::bindings {

// One row's cells; the range editors' columns are left empty (their widgets cover them).
// `history`: the funding cell opens the funding history.
widgets::CellRow list_row(const BindingListView& view, const HomeData& data, QStringView mode, qint64 now_ms,
                          bool history);

class HomeListModel : public widgets::RowsModel {
    Q_OBJECT

public:
    using HistoryFn = std::function<bool(const BindingListView&)>;

    explicit HomeListModel(QObject* parent = nullptr);

    // The page's rows. A binding whose records are those of the last call (see forget) keeps
    // its cells while the mode and its history mark stay the same: only its live cells follow
    // its live spreads, and its funding countdown is brought to the second.
    widgets::RowsDelta show(const Views& page, const HomeData& data, QStringView mode, qint64 now_ms,
                            const HistoryFn& history);
    // Records other than the live spreads changed: the next show builds every row anew.
    void forget() { memo_.clear(); }
    // The funding countdowns at a new moment.
    void tick(const Views& page, const HomeData& data, qint64 now_ms);

private:
    struct Memo {
        QString mode;
        bool history = false;
        std::optional<LiveSpreadView> live;
        qint64 second = 0;
        widgets::CellRow row;
    };

    QHash<QUuid, Memo> memo_;
};

}  // namespace qv::screens::bindings
