#pragma once

// The screen of one binding: two spread charts (entry above, exit below) under a chart bar, the
// round-trip strip between them, and a trading column (name and Edit, delisting banner,
// polarity switch with the legs and their balances, quick-trade and levels panels, market
// warning); the status line at the bottom.
//
// Life: built empty; `load` (when its tab is first shown) engages the trading session, loads the
// detail, opens the binding stream and the charts; `deactivate` (the tab torn down) releases the
// session and stops everything, after which no task touches the screen. Detail loads carry a
// generation: only the newest load applies its results. Frames arriving while the screen is
// hidden are parked, only the latest, and applied when it is shown again.

#include "qv_term_desktop/runtime/api/seen_block.h"
#include "qv_term_desktop/runtime/api/ws_merge.h"
#include "qv_term_desktop/runtime/identity/receipts.h"
#include "qv_term_desktop/runtime/signing/sign_state.h"
#include "qv_term_desktop/runtime/trading/balances.h"
#include "qv_term_desktop/runtime/trading/read_only_leg.h"
#include "qv_term_desktop/screens/binding/binding_model.h"
#include "qv_term_desktop/screens/binding/binding_routing.h"
#include "qv_term_desktop/screens/chart/chart_view.h"
#include "qv_term_desktop/screens/common/deal_cells.h"
#include "qv_term_desktop/screens/common/hosted.h"

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QVBoxLayout;

namespace qv::api {
class CoreApiClient;
}
namespace qv::signing {
class Signer;
}
namespace qv::colorpick {
class ColorDot;
}
namespace qv::widgets {
class CheckCombo;
class IconButton;
class StatusLine;
}  // namespace qv::widgets
namespace qv::screens {
class DataCurtain;
class DataTables;
}  // namespace qv::screens
namespace qv::screens::levels {
class LevelsPanel;
}
namespace qv::screens::quick_trade {
class QuickTradePanel;
}

namespace qv::screens::binding {

class SignBar;
class WideCombo;

inline constexpr int RANGE_STEPS = 5;
inline const QList<int> TIMEFRAMES_MIN{1, 3, 5, 10, 15};

class StrategyDetailView : public BindingScreen {
    Q_OBJECT

public:
    StrategyDetailView(api::CoreApiClient* client, const config::DesktopSettings& settings,
                       balances::BalanceHub* balances = nullptr, signing::Signer* signer = nullptr,
                       QWidget* parent = nullptr);
    ~StrategyDetailView() override;

    // --- lifecycle and data (the tab wrapper calls these)
    void load(QUuid binding) override;
    void reload_detail() override;
    async::Task<> refresh();
    void deactivate() override;
    void apply_binding(const contracts::BindingListView& row) override;
    void apply_live_spreads(const QList<contracts::LiveSpreadView>& rows) override;
    void set_avg_spread_prefs(bool show_entry, bool show_exit) override;
    // One binding frame, as the stream hands it over (also for tests and tools without a stream).
    void apply_frame(const api::MergedBinding& frame);
    // Shows a detail as a load would, without a request, a session or a stream (for tools that
    // have no service, such as the gallery); frames may follow through apply_frame.
    void show_detail(contracts::BindingDetail detail, BindingPositionView view);

    // --- read access for the host, tools and tests
    const std::optional<QUuid>& sid() const { return sid_; }
    const std::optional<contracts::BindingDetail>& detail() const { return detail_; }
    bool flipped() const { return flipped_; }
    QString active() const;
    bool active_since_load() const { return active_; }
    bool has_pending_frame() const { return pending_.has_value(); }
    int detail_generation() const { return load_gen_; }
    const QList<LevelFillView>& drawn_fills() const { return last_fills_; }
    chart::ChartScreen* entry_chart() const { return entry_chart_; }
    chart::ChartScreen* exit_chart() const { return exit_chart_; }
    levels::LevelsPanel* levels_panel() const { return levels_; }
    quick_trade::QuickTradePanel* quick_panel() const { return quick_; }
    QAbstractButton* polarity_button(int id) const;
    QLabel* name_label() const { return name_; }
    QPushButton* edit_button() const { return edit_; }
    QLabel* round_trip() const { return round_trip_; }
    QLabel* delisting_banner() const { return delisting_; }
    QLabel* market_warning() const { return market_; }
    QLabel* read_only_note() const { return read_only_note_; }
    QLabel* collection_label() const { return collection_; }
    QLabel* role_label(int leg) const { return legs_[leg].role; }
    QLabel* leg_label(int leg) const { return legs_[leg].label; }
    QLabel* balance_label(int leg) const { return legs_[leg].balance; }
    QComboBox* lot_combo() const { return lot_; }
    QComboBox* timeframe_combo() const { return tf_; }
    QComboBox* kind_combo() const { return kind_; }
    WideCombo* show_combo() const { return show_; }
    QCheckBox* bands_box() const { return bands_; }
    QSpinBox* period_spin() const { return period_; }
    widgets::CheckCombo* range_combo() const { return range_; }
    colorpick::ColorDot* band_dot() const { return band_dot_; }
    widgets::StatusLine* status_line() const { return status_; }
    DataTables* data_tables() const { return tables_; }
    SignBar* sign_bar() const { return sign_bar_; }
    DataCurtain* curtain() const { return curtain_; }
    // How many times the charts were handed a routed part (levels, average or reference lines).
    int chart_pushes() const { return chart_pushes_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct LegRow {
        QLabel* role = nullptr;
        QLabel* logo = nullptr;
        QLabel* label = nullptr;
        QLabel* balance = nullptr;
        QString exchange;
    };

    // construction and layout (binding_view.cpp, binding_chart_bar.cpp)
    void wire_children();
    QWidget* build_chart_bar();
    QWidget* build_trading_column();
    QWidget* build_polarity_box();
    void fill_show_combo(const QString& kind, const QString& wanted);
    void apply_show_mode();
    void change_kind(const QString& kind);
    void save_view();
    QString current_show() const;
    void fill_lots(const QList<Decimal>& lots, const std::optional<Decimal>& current);
    void paint_band_dot();
    void open_band_picker();
    void restyle();
    void flash(const QString& text);

    // polarity and routing (binding_polarity.cpp)
    void apply_axes();
    void update_round_trip();
    void route_all();
    void apply_polarity_context();
    void user_polarity(int id);
    void push_polarity();
    void lock_polarity_switch(const std::optional<QString>& locked);
    void show_switch(SwitchLock lock);
    void show_polarity_lines();

    // behaviour (binding_load.cpp, binding_frames.cpp)
    void engage_session();
    void start_stream();
    void stop_stream();
    void apply_position_view(const BindingPositionView& view);
    void render_levels(const QList<LevelFillView>& fills, const std::optional<contracts::LevelSettingsView>& settings);
    void level_dragged(const QString& side, std::int64_t idx, const Decimal& gross);
    void push_locks();
    void set_read_only(const read_only_leg::Legs& legs);
    void update_read_only_note();
    void update_delisting();
    void apply_market_access();
    void apply_trading_enabled();
    void watch_balances(bool detail_load);
    void refresh_balance_labels();
    void paint_collection();
    void refresh_button();
    void spawn_task(std::function<async::Task<>()> make);

    // signing (binding_sign.cpp)
    struct SignContext {
        std::optional<signing::Accounts> accounts;
        std::optional<identity::ReceiptKeys> trust;
        std::optional<QString> failure;
    };
    async::Task<SignContext> fetch_sign_context(contracts::BindingDetail detail);
    void apply_loaded(contracts::BindingDetail detail, QList<contracts::OrderView> orders,
                      QList<contracts::PositionView> positions, BindingPositionView view, SignContext context);
    void apply_sign_context(SignContext context);
    void update_sign_bar();
    void mandate_missing();
    void request_sign();
    async::Task<> sign();

    // the deal tables (binding_data.cpp)
    void build_curtain(QVBoxLayout* root);
    bool curtain_open() const;
    int curtain_rows() const;
    void render_orders();
    void render_positions();
    void render_deals();
    void clear_tables();
    void share_deal(int row);

    api::CoreApiClient* client_;
    QString api_url_;
    QString api_token_;
    std::unique_ptr<balances::BalanceHub> own_hub_;
    balances::BalanceHub* hub_;
    Listeners::Unsubscribe hub_sub_;
    Listeners::Unsubscribe tz_sub_;

    // state
    std::optional<QUuid> sid_;
    std::optional<contracts::BindingDetail> detail_;
    std::array<std::optional<contracts::BindingLeg>, 2> legs_held_;
    bool flipped_ = DEFAULT_FLIPPED;
    bool pick_polarity_ = true;
    std::optional<QString> spot_locked_;
    std::optional<contracts::PolarityLockView> polarity_lock_;
    std::optional<contracts::LegLockView> leg_lock_;
    bool commission_block_ = false;
    std::optional<QString> base_axis_;
    QList<LevelFillView> last_fills_;
    std::optional<BindingPositionView> last_pair_;
    std::optional<RoutePlan> routed_;
    bool show_avg_entry_ = true;
    bool show_avg_exit_ = true;
    read_only_leg::Legs read_only_;
    std::optional<QString> delisted_refusal_;
    bool market_dead_ = false;
    std::optional<QList<contracts::ExchangeView>> exchanges_;
    std::optional<bool> collecting_;  // none until the binding's data has arrived
    std::array<std::optional<balances::BalanceKey>, 2> bal_keys_;
    std::array<std::optional<QString>, 2> bal_keyless_;
    std::optional<QList<contracts::AccountView>> leg_accounts_;
    std::optional<contracts::LiveSpreadView> live_spread_;
    signing::Signer* signer_ = nullptr;
    std::optional<signing::Accounts> sign_accounts_;
    std::optional<identity::ReceiptKeys> sign_trust_;
    bool no_mandate_ = false;
    bool signing_ = false;
    std::optional<api::MergedBinding> pending_;
    QList<contracts::OrderView> last_orders_;
    QList<contracts::PositionView> last_positions_;
    QList<deals::PairRow> deal_rows_;
    // The blocks of the last applied frame, to tell an unchanged block from a new one.
    api::SeenBlock frame_orders_;
    api::SeenBlock frame_positions_;
    api::SeenBlock frame_view_;
    int load_gen_ = 0;
    bool active_ = false;
    bool built_ = false;
    bool online_ = false;         // the binding's data is live: loaded, and its stream has no gap
    bool release_chart_ = false;  // a first detail load failed: the chart shows without axes
    int chart_pushes_ = 0;
    QPointer<QObject> tasks_;
    QPointer<QObject> stream_;

    // widgets
    QSplitter* splitter_ = nullptr;
    chart::ChartScreen* entry_chart_ = nullptr;
    chart::ChartScreen* exit_chart_ = nullptr;
    levels::LevelsPanel* levels_ = nullptr;
    quick_trade::QuickTradePanel* quick_ = nullptr;
    QLabel* round_trip_ = nullptr;
    QLabel* name_ = nullptr;
    QPushButton* edit_ = nullptr;
    QLabel* delisting_ = nullptr;
    SignBar* sign_bar_ = nullptr;
    QLabel* market_ = nullptr;
    QLabel* read_only_note_ = nullptr;
    QLabel* collection_ = nullptr;
    QButtonGroup* polarity_group_ = nullptr;
    std::array<LegRow, 2> legs_;
    QList<QLabel*> captions_;
    QComboBox* lot_ = nullptr;
    QCheckBox* bands_ = nullptr;
    QSpinBox* period_ = nullptr;
    widgets::CheckCombo* range_ = nullptr;
    QComboBox* tf_ = nullptr;
    QComboBox* kind_ = nullptr;
    WideCombo* show_ = nullptr;
    colorpick::ColorDot* band_dot_ = nullptr;
    widgets::StatusLine* status_ = nullptr;
    DataTables* tables_ = nullptr;
    DataCurtain* curtain_ = nullptr;
};

}  // namespace qv::screens::binding
