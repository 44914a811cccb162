#pragma once

// The home tab: every binding of the account in one live table, with its filters, sorts, pager,
// calc-lot and calc-period editors and the status line.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/seen_block.h"
#include "qv_term_desktop/runtime/api/ws_merge.h"
#include "qv_term_desktop/screens/bindings/home_list_model.h"
#include "qv_term_desktop/screens/common/deal_cells.h"
#include "qv_term_desktop/screens/common/funding_history.h"
#include "qv_term_desktop/screens/common/hosted.h"

#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QVBoxLayout;
class QLineEdit;
class QTableView;

namespace qv::api {
class CoreApiClient;
}
namespace qv::config {
class JsonStore;
}
namespace qv::widgets {
class PagerBar;
class RowsField;
class StatusLine;
}  // namespace qv::widgets

namespace qv::screener {
class ScreenerSession;
}
namespace qv::screens::common {
class DataCurtain;
class DataTables;
}  // namespace qv::screens::common

namespace qv::screens::bindings {

class LegResolver;

class HomeListView : public common::HomeScreen {
    Q_OBJECT

public:
    static constexpr int PERIOD_MIN = 2;
    static constexpr int PERIOD_MAX = 600;
    static constexpr int TICK_MS = 1000;
    static constexpr int FIELD_BAND = 24;
    // The archive is read in pages of this size until a short page arrives; the page cap only
    // keeps a service that never ends its list from filling memory.
    static constexpr int ARCHIVE_PAGE = 500;
    static constexpr int ARCHIVE_MAX_PAGES = 200;
    // The five header fields, by column.
    static constexpr std::array<int, 5> FIELD_COLS = {NAME_COL, DELTA_COL, ENTRY_COL, EXIT_COL, FUNDING_DIFF_COL};

    HomeListView(api::CoreApiClient& api, config::JsonStore& view_state, QWidget* parent = nullptr);
    ~HomeListView() override;

    // Signs the revocations of the bindings about to be archived, given their records as read:
    // the map holds those that need one. None gives up and nothing is archived (the signer has
    // said why). Unset, archiving sends no revocations and reads no records.
    using RevokeSigner = std::function<async::Task<std::optional<QHash<QUuid, contracts::MandateInput>>>(
        QList<contracts::BindingDetail>)>;
    RevokeSigner revoke_signer;

    // Sharing a deal of the account-wide deals table: whether a deal can be shared (none: no
    // share marks), and what a click on a share mark does.
    std::function<bool(const common::PairRow&)> can_share;
    std::function<void(const common::PairRow&)> on_share_deal;

    // The window's screener session (none on a static token): leg links and funding history.
    void set_screener(screener::ScreenerSession* session) override;
    // Opens the funding history of a page row's resolved perpetual legs, closing an open one.
    void open_history(int row);

    void apply_snapshot(const api::MergedState& frame) override;
    // The stream is down: the status line says so and the table is dimmed until the next frame,
    // as what it shows may no longer hold.
    void connection_lost() override;
    bool shown_stale() const;
    async::Task<> refresh() override { return refresh(false); }
    async::Task<> refresh(bool announce);
    async::Task<> hard_refresh();

    // The header's actions, as its clicks and menus call them.
    void header_clicked(int col);
    void choose_status_filter(const QString& key);
    void choose_range_mode(const QString& mode);

    // The row actions over the selected rows of the page, in row order.
    void open_selected();
    // The row menu, or none without a selection; the caller shows it.
    QMenu* row_menu();
    async::Task<> control_collection(bool start);
    async::Task<> archive_selected(bool archive);

    QTableView* table() const { return table_; }
    HomeListModel* model() const { return model_; }
    widgets::PagerBar* pager() const { return pager_; }
    widgets::RowsField* rows_per_page_field() const { return rows_; }
    widgets::StatusLine* status_line() const { return status_; }
    QLabel* commission_note() const { return note_; }
    QLineEdit* header_field(int col) const;
    const Selection& selection() const { return sel_; }
    const Views& page_rows() const { return page_; }
    const QList<BindingListView>& live_bindings() const { return live_; }
    const std::optional<QList<BindingListView>>& archived_bindings() const { return archived_; }
    const HomeData& data() const { return data_; }
    bool has_parked_frame() const { return parked_.has_value(); }
    const QTimer& countdown() const { return tick_; }
    common::DataCurtain* curtain() const { return curtain_; }
    LegResolver& leg_resolver() const { return *links_; }
    common::FundingHistoryDialog* history_dialog() const { return history_; }
    // The account-wide deal tables of the curtain, built at the first call.
    common::DataTables* data_tables() const;
    // The deals last shown in the account-wide deals table.
    const QList<common::PairRow>& deal_rows() const { return deal_rows_; }

    // Parses a header threshold: percent text to a fraction; empty, "-" or no number is none.
    static OptDecimal parse_threshold(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build_bar(QVBoxLayout* root);
    void build_fields();
    void build_curtain(QVBoxLayout* root);
    void render_global_tables();
    void share_deal(int row);
    void mark_history();
    // The rows of the page as they stand, without picking the page again.
    void show_rows();
    void take_frame(const api::MergedState& frame);
    void render_table();
    void build_range_editors();
    // Records other than the live spreads changed: rows and editors are built anew.
    void records_changed();
    void update_headers();
    void place_fields();
    void save_sort();
    void tick();
    void start_archive_load();
    async::Task<> load_archive();
    void save_range_view(const QUuid& id, OptDecimal lot, std::int64_t period);
    void show_menu(int col, QMenu* menu);
    bool is_live(const QUuid& id) const;
    QList<QUuid> selected_ids() const;
    QString name_for(const QUuid& id) const;
    static QString outcome_text(const QString& verb, int done, int total, const QStringList& errors);

    api::CoreApiClient& api_;
    config::JsonStore& view_state_;

    QList<BindingListView> live_;
    std::optional<QList<BindingListView>> archived_;
    bool archive_loading_ = false;
    HomeData data_;
    api::SharedBlock<QList<contracts::OrderView>> orders_;
    api::SharedBlock<QList<contracts::PositionView>> positions_;
    api::SharedBlock<QList<contracts::PairBlockRow>> pair_blocks_;
    api::SharedBlock<QList<contracts::LegStatsRow>> leg_stats_;
    std::optional<api::MergedState> parked_;
    std::uint64_t frames_seen_ = 0;               // stream frames received, taken or parked
    std::array<api::SeenBlock, 6> shown_blocks_;  // the blocks the rows were built from

    Selection sel_;
    Views page_;
    QList<QUuid> page_ids_;

    HomeListModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    widgets::PagerBar* pager_ = nullptr;
    widgets::RowsField* rows_ = nullptr;
    widgets::StatusLine* status_ = nullptr;
    QLabel* note_ = nullptr;
    QHash<int, QLineEdit*> fields_;
    mutable common::DataTables* data_tables_ = nullptr;
    common::DataCurtain* curtain_ = nullptr;
    QList<common::PairRow> deal_rows_;
    LegResolver* links_ = nullptr;
    // What each binding's range editors were last brought to.
    struct EditorState {
        QList<Decimal> lots;
        OptDecimal calc_lot;
        int period = 0;
        friend bool operator==(const EditorState&, const EditorState&) = default;
    };
    QHash<QUuid, EditorState> editor_states_;
    std::uint64_t records_ = 0;  // bumped whenever records other than the live spreads change
    struct EditorsShown {
        std::uint64_t records = 0;
        QList<QUuid> page;
        friend bool operator==(const EditorsShown&, const EditorsShown&) = default;
    };
    std::optional<EditorsShown> editors_shown_;
    QPointer<common::FundingHistoryDialog> history_;
    QTimer tick_;
};

}  // namespace qv::screens::bindings
