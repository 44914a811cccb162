#pragma once

// The screen of one binding: two spread charts (entry above, exit below) under a chart bar, the
// round-trip strip between them, and a trading column (name and Edit, delisting banner,
// polarity switch with the legs and their balances, quick-trade and levels panels, market
// warning); the status line at the bottom.
//
// Life: built empty; `load` (when its tab is first shown) starts its session (StrategySession:
// the trading session, the detail, the binding stream) and the charts; `deactivate` (the tab
// torn down) stops them, after which no task touches the screen. The screen paints what the
// session reports; frames arriving while it is hidden wait in the session until it is shown.

#include "qv_term_desktop/runtime/api/ws_merge.h"
#include "qv_term_desktop/runtime/trading/balances.h"
#include "qv_term_desktop/screens/binding/binding_routing.h"
#include "qv_term_desktop/screens/binding/binding_rules.h"
#include "qv_term_desktop/screens/binding/strategy_session.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"
#include "qv_term_desktop/screens/common/deal_cells.h"
#include "qv_term_desktop/screens/common/hosted.h"

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>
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
namespace qv::dialogs {
class ColorDot;
}
namespace qv::widgets {
class CheckCombo;
class IconButton;
class StatusLine;
}  // namespace qv::widgets
namespace qv::screens::common {
class DataCurtain;
class DataTables;
}  // namespace qv::screens::common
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

class StrategyDetailView : public common::BindingScreen {
    Q_OBJECT

public:
    StrategyDetailView(api::CoreApiClient* client, const config::DesktopSettings& settings,
                       trading::BalanceHub* balances = nullptr, signing::Signer* signer = nullptr,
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

    // The binding's data, stream and signing behind the screen.
    StrategySession* session() const { return session_.get(); }
    // What the screen presents: the polarity it shows, the level lines drawn (with dragged
    // levels held until the service confirms them), and how many times the charts were handed
    // a routed part (levels, average or reference lines).
    bool flipped() const { return flipped_; }
    QString active() const;
    const QList<LevelFillView>& drawn_fills() const { return last_fills_; }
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

    // construction and layout (strategy_detail_view.cpp, binding_chart_bar.cpp)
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
    void observe_session();
    void show_loaded();
    void show_frame(const FrameChange& change, const api::MergedBinding& frame);
    void show_offline();
    void render_levels(const QList<LevelFillView>& fills, const std::optional<contracts::LevelSettingsView>& settings);
    void level_dragged(const QString& side, std::int64_t idx, const Decimal& gross);
    void apply_position_view();
    void push_locks();
    void update_read_only_note();
    void update_delisting();
    void apply_market_access();
    void apply_trading_enabled();
    void refresh_balance_labels();
    void update_sign_bar();
    void paint_collection();
    void refresh_button();

    // the deal tables (binding_data.cpp)
    void build_curtain(QVBoxLayout* root);
    bool curtain_open() const;
    int curtain_rows() const;
    void render_orders();
    void render_positions();
    void render_deals();
    void clear_tables();
    void share_deal(int row);

    std::unique_ptr<StrategySession> session_;
    process::Listeners::Unsubscribe tz_sub_;

    // presentation state
    bool flipped_ = DEFAULT_FLIPPED;
    bool pick_polarity_ = true;
    std::optional<QString> spot_locked_;
    std::optional<QString> base_axis_;
    QList<LevelFillView> last_fills_;
    std::optional<RoutePlan> routed_;
    bool show_avg_entry_ = true;
    bool show_avg_exit_ = true;
    bool market_dead_ = false;
    QList<common::PairRow> deal_rows_;
    bool built_ = false;
    bool release_chart_ = false;  // a first detail load failed: the chart shows without axes
    int chart_pushes_ = 0;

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
    dialogs::ColorDot* band_dot_ = nullptr;
    widgets::StatusLine* status_ = nullptr;
    common::DataTables* tables_ = nullptr;
    common::DataCurtain* curtain_ = nullptr;
};

}  // namespace qv::screens::binding
