#pragma once

// The screener tab: the ranked scan results or the favourites of the window's shared scan feed,
// the alerts and the blacklist, under a top bar with refresh, auto-refresh and the arbitrage type,
// with the plan's locks and the limit overlay that pauses results the plan does not allow. Every
// tab page has its own view; the views of one window share its screener session.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/screener/scan_feed.h"
#include "qv_term_desktop/runtime/screener/screener_session.h"
#include "qv_term_desktop/screens/common/hosted.h"
#include "qv_term_desktop/screens/screener/screener_filters.h"
#include "qv_term_desktop/screens/screener/screener_limits.h"
#include "qv_term_desktop/screens/screener/screener_results_model.h"
#include "qv_term_desktop/screens/screener/screener_view_state.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGraphicsBlurEffect;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QTimer;

namespace qv::api {
class CoreApiClient;
}
namespace qv::dialogs {
class ColumnSettingsButton;
}  // namespace qv::dialogs
namespace qv::widgets {
class PagerBar;
class StatusLine;
}  // namespace qv::widgets
namespace qv::screens::common {
class DataCurtain;
}

namespace qv::screens::screener {

class ActionCell;
class AlertWizard;
class AlertsPage;
class BlacklistPage;
class FilterPanel;
class LimitOverlay;
class ProcessorPicker;
class RelatedHeader;
class TemplatePicker;

inline constexpr const char* TABLE_KEY = "screener.scan.v1";
inline constexpr int TICK_MS = 1000;
inline constexpr int HEADER_INPUT_BAND = 24;

// Width in px of the limit overlay over a stack of that width.
int overlay_width(int area_width);
// Top offset in px of an overlay of that height in an area of that height.
int overlay_top(int area_height, int overlay_height);
// The refresh period a view asks of the feed: the user's, never below the service's minimum
// interval, 10 s or the feed's floor for all polling keys.
int effective_seconds(int user_seconds, std::optional<int> meta_minimum, int feed_floor);

class ScreenerView : public common::ScreenerScreen {
    Q_OBJECT

public:
    // Without a session one is made over `client`; without a store, "view_state.json" of the
    // user folder.
    ScreenerView(api::CoreApiClient& core, std::shared_ptr<qv::screener::ScreenerApiClient> client = {},
                 qv::screener::ScreenerSession* session = nullptr, std::optional<config::JsonStore> state = {},
                 QString tab = {}, QWidget* parent = nullptr);
    ~ScreenerView() override;

    void shutdown() override;
    static void forget_state(const config::JsonStore& store, const QString& tab);

    async::Task<> load();
    async::Task<> refresh();
    async::Task<> hard_refresh();
    async::Task<> toggle_favorite(QString key);

    // The open related block under a result row.
    struct Expansion {
        int leg_index = 0;
        QList<std::int64_t> chosen;
        QList<qv::screener::RelatedOption> options;
        std::vector<std::pair<std::int64_t, QList<qv::screener::Row>>> by_market;
        QHash<std::int64_t, QDateTime> stamps;
        QSet<QPair<int, std::int64_t>> asking;
        QList<qv::screener::Row> children() const;
        bool loading() const;
        std::optional<QDateTime> computed_at() const;
        void forget_unchosen();
    };
    void toggle_related(const QString& key);
    void collapse_related(const QString& key);
    void on_related_choice(const QString& key, int leg_index, const QList<std::int64_t>& wanted);
    async::Task<> load_related(QString key, std::optional<QList<std::int64_t>> markets = std::nullopt);
    async::Task<> refresh_related();
    std::shared_ptr<Expansion> expansion(const QString& key) const;
    QString related_note(const Expansion& expansion) const;

    // Read by the tests and the gallery.
    const QString& mode() const { return mode_; }
    const QString& list() const { return list_; }
    bool auto_refresh() const { return auto_; }
    int seconds() const { return seconds_; }
    int per_page() const { return per_page_; }
    int page() const { return page_; }
    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    std::optional<std::int64_t> template_id() const { return template_id_; }
    const QList<std::int64_t>& processors() const { return processors_; }
    const QList<Violation>& violations() const { return violations_; }
    const std::optional<QString>& refusal() const { return refusal_; }
    QString lock_text(const QString& feature) const { return locks_.value(feature); }
    bool covered() const;
    bool has_pending() const { return pending_ != nullptr; }
    qv::screener::ScanKey scan_key() const;
    int effective_seconds() const;

    QTableView* table() const { return table_; }
    ResultsModel* model() const { return model_; }
    widgets::StatusLine* status() const { return status_; }
    widgets::PagerBar* pager() const { return pager_; }
    QCheckBox* auto_box() const { return auto_box_; }
    QSpinBox* seconds_field() const { return seconds_field_; }
    QComboBox* mode_combo() const { return mode_combo_; }
    QSpinBox* rows_field() const { return rows_field_; }
    QLineEdit* search_field() const { return search_; }
    QAbstractButton* list_button(const QString& list) const;
    QStackedWidget* stack() const { return stack_; }
    AlertsPage* alerts_page() const { return alerts_page_; }
    BlacklistPage* blacklist_page() const { return blacklist_page_; }
    dialogs::ColumnSettingsButton* columns_button() const { return columns_; }
    // The alert wizards this view opened that are still open.
    QList<AlertWizard*> wizards() const;
    LimitOverlay* overlay() const { return overlay_; }
    ActionCell* action_cell(int row) const;
    QTimer* tick_timer() const { return tick_; }
    FilterPanel* panel() const { return panel_; }
    TemplatePicker* template_picker() const { return template_picker_; }
    ProcessorPicker* processor_picker() const { return processor_picker_; }
    const std::optional<qv::screener::TemplateDetail>& detail() const { return detail_; }
    const QList<qv::screener::TemplateSummary>& templates() const { return templates_; }
    qsizetype queued() const { return queue_.size(); }
    bool saving() const { return saving_; }

    // What the handlers of the top bar, the list strip and the header do (public for the tests).
    void switch_list(const QString& list);
    void switch_mode(const QString& mode);
    void sort_by(int col);
    void set_query(const QString& query);
    void set_page(int page);
    void set_rows_per_page(int rows);
    void set_auto(bool on);
    void set_seconds(int seconds);
    void trade(const QString& key);
    // A filter edit of the panel (request key, request).
    void on_request(const QString& key, const FilterRequest& request);
    async::Task<> select_template(std::int64_t id);
    async::Task<> create_template();
    async::Task<> rename_template(std::int64_t id);
    async::Task<> delete_template(std::int64_t id);
    async::Task<> make_default(std::int64_t id);
    async::Task<> create_preset();
    async::Task<> rename_preset(qv::screener::Preset preset);
    async::Task<> delete_preset(qv::screener::Preset preset);
    // Shows a result as an answer of the feed would (the gallery draws the screen with it).
    void show_result(const qv::screener::ScanResult& result) { apply(result); }
    // Builds the row menu of a table row; null for no row.
    class QMenu* row_menu(int row);
    // The bell and the menu's alert entry of a row; the alerts page's edit.
    void new_alert(const QString& key);
    void edit_alert(const qv::screener::Alert& alert);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Construction.
    void build();
    QWidget* build_top_bar();
    QWidget* build_list_strip();
    QWidget* build_tools();
    void build_table();
    void build_pages();
    void show_list(const QString& list);
    void clear_results();

    // Loading and refresh.
    async::Task<> load_template();
    void sync_subscription();
    void on_shown();
    void on_answer(const qv::screener::SharedAnswer& answer);
    void on_scan_error(std::exception_ptr error);
    void apply(const qv::screener::ScanResult& result);
    void maybe_plan_moved(const qv::screener::ScreenerApiError& error);
    QString error_text(const qv::screener::ScreenerApiError& error, bool loading = false) const;
    void reset_loaded();
    void tick_countdown();
    int min_seconds() const;
    void fill_templates(std::optional<std::int64_t> wanted = std::nullopt);
    void sync_processors();
    QString profile() const;
    void start(std::function<async::Task<>()> work);

    // Filter saves and templates.
    struct Queued {
        std::int64_t template_id = 0;
        QString key;
        FilterRequest request;
    };
    async::Task<> drain();
    void apply_template(const qv::screener::TemplateDetail& detail);
    void accept_template(const qv::screener::TemplateDetail& detail);
    void accept_templates(const QList<qv::screener::TemplateSummary>& list);
    // The list after a command: the service's, or the local one when the reload fails.
    async::Task<bool> reload_templates();
    async::Task<bool> reload_presets();
    void processors_changed();
    QString template_name(std::int64_t id) const;

    // Rendering.
    void render();
    void place_actions();
    void apply_spans();
    void apply_row_heights();
    void reposition_header_fields();

    // Plan locks and the overlay.
    void apply_locks();
    async::Task<> reload_meta();
    void check_limits();
    void sync_overlay();
    void place_overlay();
    void paint_list_locks();
    QString limit_text() const;
    bool buy_shown() const;

    // Row actions.
    std::optional<qv::screener::Row> shown_row(const QString& key) const;
    void open_alert_wizard(const qv::screener::Identity& identity, const QString& legs_label,
                           const QString& processor_name, std::optional<qv::screener::Alert> alert);
    void alert_saved(const qv::screener::Alert& alert);
    async::Task<> blacklist_leg(QString key, int leg_index);
    void open_history(int row);
    void copy(const QString& text);

    api::CoreApiClient& core_;
    std::unique_ptr<qv::screener::ScreenerSession> own_session_;
    qv::screener::ScreenerSession* session_;
    QString tab_;
    config::JsonStore store_;
    ViewState state_;

    QString mode_;
    QString list_;
    bool auto_ = true;
    int seconds_ = DEFAULT_SECONDS;
    int per_page_ = DEFAULT_PER_PAGE;
    int page_ = 1;
    std::optional<int> sort_col_;
    bool sort_desc_ = true;
    QString query_;
    std::optional<qv::screener::Meta> meta_;
    std::optional<qv::screener::Catalog> catalog_;
    QList<qv::screener::TemplateSummary> templates_;
    std::optional<std::int64_t> template_id_;
    std::optional<qv::screener::TemplateDetail> detail_;
    QList<qv::screener::Preset> presets_;
    QList<std::int64_t> processors_;
    CoreExchanges core_exchanges_;
    std::optional<qv::screener::ScanResult> result_;
    QList<qv::screener::Row> rows_;
    qv::screener::SharedAnswer pending_;
    bool loaded_ = false;
    bool busy_ = false;
    bool shown_once_ = false;
    QList<Violation> violations_;
    std::optional<QString> refusal_;
    QHash<QString, QString> locks_;

    QTableView* table_ = nullptr;
    ResultsModel* model_ = nullptr;
    widgets::StatusLine* status_ = nullptr;
    widgets::PagerBar* pager_ = nullptr;
    QCheckBox* auto_box_ = nullptr;
    QSpinBox* seconds_field_ = nullptr;
    QComboBox* mode_combo_ = nullptr;
    QSpinBox* rows_field_ = nullptr;
    QWidget* rows_group_ = nullptr;
    QLineEdit* search_ = nullptr;
    QButtonGroup* list_group_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    AlertsPage* alerts_page_ = nullptr;
    BlacklistPage* blacklist_page_ = nullptr;
    dialogs::ColumnSettingsButton* columns_ = nullptr;
    QList<QPointer<AlertWizard>> wizards_;
    QGraphicsBlurEffect* blur_ = nullptr;
    LimitOverlay* overlay_ = nullptr;
    common::DataCurtain* curtain_ = nullptr;
    QTimer* tick_ = nullptr;
    FilterPanel* panel_ = nullptr;
    TemplatePicker* template_picker_ = nullptr;
    ProcessorPicker* processor_picker_ = nullptr;
    QList<Queued> queue_;
    bool saving_ = false;
    QList<QPointer<QWidget>> cells_;
    std::vector<std::pair<QString, std::shared_ptr<Expansion>>> expansions_;
    QPointer<QWidget> history_;
    ResultColors colors_;
};

}  // namespace qv::screens::screener
