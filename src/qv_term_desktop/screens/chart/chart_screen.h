#pragma once

// The spread chart of one binding: candles or a line of the spread in percent over time, bands,
// live ticks, level and reference lines, a crosshair, a legend with the legs' prices and funding,
// and optionally a second chart's line laid over it. The binding screen builds one for entry and
// one for exit and drives them through the operations below.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/screens/chart/chart_series.h"
#include "qv_term_desktop/screens/chart/chart_state.h"

#include "qv_term_contracts/events.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace qv::api {
class CoreApiClient;
}
namespace qv::config {
struct DesktopSettings;
}
namespace qv::dialogs {
class ColorDot;
}
namespace qv::widgets {
class RichLine;
}
namespace qv::plot {
class CandlestickItem;
class Curve;
class InfiniteLine;
class LineSeries;
class PlotWidget;
class SlippageArrow;
class TextPlate;
}  // namespace qv::plot

namespace qv::screens::chart {

inline constexpr int CHART_PERIOD_DEFAULT = 30;
inline constexpr int LOT_WAIT_TRIES = 8;
inline constexpr int LOT_MIN_CANDLES = 2;
inline constexpr std::chrono::milliseconds LOT_WAIT{1000};

// Ranks of level plates: by (side, index) in the combined view, by index elsewhere.
struct LevelRanks {
    std::map<std::pair<QString, std::int64_t>, int> by_side;
    std::map<std::int64_t, int> by_index;
};

class ChartScreen : public QWidget {
    Q_OBJECT

public:
    ChartScreen(api::CoreApiClient* api, const config::DesktopSettings& settings,
                const QString& role = QStringLiteral("entry"), QWidget* parent = nullptr);
    ~ChartScreen() override;

    // --- loading and live data
    void load(const QUuid& binding, bool hold = false);
    void bind(const QUuid& binding);
    void release();
    void set_axis(const std::optional<QString>& series);
    async::Task<> refresh();
    void deactivate();
    void set_lot(const wire::Decimal& lot);
    void set_period(int bars);
    void set_timeframe(int minutes);
    void set_kind(const QString& kind);
    void set_bands_visible(bool on);
    void set_range_steps(const std::set<int>& steps);
    void set_reciprocal(std::optional<bool> flag);
    // The newest close as a fraction (the reciprocal value on a reciprocal chart).
    std::optional<wire::Decimal> current_spread_gross();

    // --- overlays
    void set_axis_caption(const QString& text);
    QString axis_caption() const;
    void set_companion(ChartScreen* other);
    void sync_companion();
    void set_levels(const QList<contracts::LevelFillView>& levels, const QString& reference = {},
                    const std::optional<LevelRanks>& ranks = std::nullopt);
    void set_avg_spread(std::optional<double> value_pct, const QString& side, const QString& label);
    void set_ref_lines(const QList<RefLine>& lines);
    void set_leg_labels(const QString& label_a, const QString& label_b, const QString& market_a = {},
                        const QString& market_b = {}, const QString& exchange_a = {}, const QString& exchange_b = {});
    void set_leg_prices(const std::optional<wire::Decimal>& price_a, const std::optional<wire::Decimal>& price_b);
    void set_funding(const std::optional<contracts::LegFundingView>& leg_a,
                     const std::optional<contracts::LegFundingView>& leg_b);
    void show_hover_time(const std::optional<QDateTime>& ts, std::optional<double> y);

    // --- colours
    void restyle();

    // Hooks, set by the host.
    std::function<void(const QString& axis)> on_loaded;
    std::function<void(const QList<wire::Decimal>& lots, const std::optional<wire::Decimal>& current)> on_lots_changed;
    std::function<void(const QString& text)> on_error;
    std::function<void(const QString& text)> on_status;
    std::function<void(const QString& side, std::int64_t idx, const wire::Decimal& gross)> on_level_dragged;
    std::function<void(const std::optional<QDateTime>& ts, std::optional<double> y)> on_hover;
    std::function<void()> on_data_changed;
    std::function<void()> on_restyled;

    // Clocks and the lot switch's wait, replaceable by tests.
    std::function<qint64()> wall_ms;
    std::function<qint64()> monotonic_ms;
    std::function<async::Task<>(std::chrono::milliseconds)> wait;

    // --- read access for the host and tests
    const QString& role() const { return role_; }
    const QString& kind() const { return kind_; }
    ChartState& state() { return state_; }
    std::optional<QUuid> binding() const { return sid_; }
    const std::optional<wire::Decimal>& lot() const { return lot_; }
    bool auto_window() const { return auto_; }
    bool closed() const { return closed_; }
    bool loaded() const { return loaded_; }
    bool holding() const { return held_.has_value(); }
    int load_generation() const { return load_gen_; }
    std::optional<std::int64_t> lookback() const { return lookback_; }
    std::optional<int> hovered_bar() const { return hover_idx_; }
    plot::PlotWidget* plot() const { return plot_; }
    plot::CandlestickItem* candles() const { return candles_; }
    plot::LineSeries* line() const { return line_.get(); }
    plot::InfiniteLine* level_line(const QString& side, std::int64_t idx) const;
    plot::InfiniteLine* ref_line(const QString& key) const;
    plot::InfiniteLine* avg_line(const QString& side) const;
    plot::InfiniteLine* last_line() const { return last_line_; }
    plot::InfiniteLine* crosshair_v() const { return vline_; }
    plot::InfiniteLine* crosshair_h() const { return hline_; }
    plot::TextPlate* time_plate() const { return t_bot_; }
    plot::SlippageArrow* slippage() const { return slip_.get(); }
    const plot::Curve* band_curve(const QString& key) const;
    const plot::Curve* companion_band_curve(const QString& key) const;
    QString header_html() const;
    QString companion_header_html() const;
    QString legend_html() const;
    dialogs::ColorDot* color_dot() const { return dot1_; }
    dialogs::ColorDot* companion_dot() const { return dot2_; }
    QLabel* caption_label() const { return caption1_; }
    widgets::RichLine* header_line() const { return header1_; }
    // Shown while the live stream is down: what the chart shows is no longer updated.
    QLabel* offline_mark() const { return offline_mark_; }
    // The pointer moved over the plot, as its mouse handler reports it (widget pixels).
    void pointer_moved(const QPointF& pos);
    void pointer_left();
    // Drags the slippage arrow's handle to chart x.
    void drag_slippage(double x);
    // The automatic window back on, as the button and the menu do.
    void reset_view();
    // Draws a view as a load of it would, without a request or a stream (for tools that have no
    // service, such as the gallery).
    void show_view(contracts::ChartView view);
    // The owner widget of the chart's own load tasks (destroyed by deactivate).
    QObject* task_owner() const { return tasks_; }

    // All live charts.
    static QList<ChartScreen*> live();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Held {
        contracts::ChartView view;
        int gen = 0;
    };
    struct Fetch {
        QString axis;
        std::optional<wire::Decimal> lot_base;
        QList<wire::Decimal> available_lots;
        std::size_t closed_candles = 0;
        std::optional<bool> recip_used;
        std::unique_ptr<ChartState> state;
        contracts::ChartView view;  // kept only for a held view
    };
    struct LevelLine {
        plot::InfiniteLine* line = nullptr;
        bool mirror = false;
    };

    // loading (chart_screen.cpp)
    void reset_binding(const QUuid& binding);
    async::Task<std::optional<Fetch>> request(std::optional<std::int64_t> lookback, bool keep_view = false);
    async::Task<> backfill(int gen, QUuid sid, std::optional<wire::Decimal> lot, std::optional<QString> axis);
    async::Task<> switch_lot(int gen);
    async::Task<> reload_same_window();
    void start_task(std::function<async::Task<>()> make);
    // A fetch holding `view` loaded into a new state with the current reciprocal setting.
    Fetch fetch_of(contracts::ChartView view) const;
    void show_first(contracts::ChartView view, int gen);
    bool apply_view(Fetch fetch, int gen);
    void restart_stream();
    void stop_stream();
    void on_tick(const contracts::ChartTick& tick);
    void redraw(bool auto_window);
    // Whether the newest bar's values lie within the visible y range (true without bars).
    bool newest_in_view();
    void apply_default_view();
    std::pair<double, double> widen_for_lines(double y0, double y1) const;
    void on_x_range_changed(double x0, double x1);
    void relabel_time_axis();
    void sync_bands();
    bool series_is_bigger(ChartScreen* other);
    std::optional<QString> requested_axis() const { return pinned_axis_; }

    // overlays (chart_overlay.cpp)
    void build_overlay();
    void refresh_overlay();
    void draw_companion();
    void update_slippage();
    void style_level(const contracts::LevelFillView& level, LevelLine& entry, std::optional<int> rank,
                     const QString& reference);
    void on_level_drag_finished(const QString& side, std::int64_t idx);
    void clear_levels();
    void update_last_line();
    void apply_cursor(const QPointF& pos);
    void hide_cursor();
    void set_header_ohlc(std::optional<int> index, bool force);
    QString ohlc_html(ChartState& state, std::optional<int> index, const QColor* line_color) const;
    void apply_legend();
    void set_offline(bool offline);
    void paint_offline_mark();
    bool wheel(QWheelEvent* event);
    void auto_off();
    void show_context_menu(const QPoint& pos);

    // colours (chart_theme.cpp)
    void apply_style();
    void apply_plot_theme();
    void retint_plates();
    void sync_auto_btn();
    void restyle_captions();
    void open_picker(bool companion);
    QColor line_color(const QString& role) const;
    QColor candle_color(bool rising) const;

    api::CoreApiClient* api_;
    QString api_url_;
    QString api_token_;
    QString role_;
    std::optional<QUuid> sid_;
    std::optional<wire::Decimal> lot_;
    int chart_period_ = CHART_PERIOD_DEFAULT;
    int tf_ = 1;
    QString kind_ = QStringLiteral("candles");
    std::optional<std::int64_t> lookback_;
    std::optional<QString> base_axis_;
    std::optional<QString> pinned_axis_;
    std::optional<bool> recip_;
    bool loaded_ = false;
    bool load_started_ = false;
    bool hold_first_ = false;
    std::optional<Held> held_;
    ChartState state_;
    // The running stream's number and its last tick: what of it is newer than a history reply
    // that was on its way meanwhile is kept when that reply replaces the content.
    int stream_gen_ = 0;
    std::optional<contracts::ChartTick> stream_tick_;
    QObject* tasks_ = nullptr;
    QObject* stream_ = nullptr;
    bool closed_ = false;
    int load_gen_ = 0;
    bool dirty_ = false;
    bool auto_ = true;
    bool bands_visible_ = false;
    std::set<int> range_steps_ = RANGE_STEPS_DEFAULT;

    // drawing
    plot::PlotWidget* plot_ = nullptr;
    plot::CandlestickItem* candles_ = nullptr;
    std::unique_ptr<plot::LineSeries> line_;
    std::unique_ptr<plot::LineSeries> companion_line_;
    std::map<QString, std::unique_ptr<plot::Curve>> band_items_;
    std::map<QString, std::unique_ptr<plot::Curve>> companion_bands_;
    std::unique_ptr<plot::SlippageArrow> slip_;

    // overlays
    QPointer<ChartScreen> companion_;
    double slip_offset_ = 0;
    std::map<std::pair<QString, std::int64_t>, LevelLine> level_lines_;
    std::map<QString, plot::InfiniteLine*> avg_lines_;
    std::map<QString, plot::InfiniteLine*> ref_lines_;
    QString leg_a_label_, leg_b_label_, leg_a_market_, leg_b_market_, leg_a_exchange_, leg_b_exchange_;
    std::optional<wire::Decimal> leg_a_price_, leg_b_price_;
    std::optional<contracts::LegFundingView> funding_a_, funding_b_;
    QTimer* funding_timer_ = nullptr;
    plot::InfiniteLine* vline_ = nullptr;
    plot::InfiniteLine* hline_ = nullptr;
    plot::TextPlate* t_bot_ = nullptr;
    std::optional<QPointF> cursor_pos_;
    qint64 cursor_at_ = -1'000'000;
    QTimer* cursor_timer_ = nullptr;
    std::optional<int> hover_idx_;
    std::optional<int> header_bar_;
    bool header_ready_ = false;
    plot::InfiniteLine* last_line_ = nullptr;
    plot::InfiniteLine* companion_last_ = nullptr;
    QWidget* overlay_ = nullptr;
    QWidget* row2_ = nullptr;
    QWidget* dot_slot1_ = nullptr;
    QWidget* dot_slot2_ = nullptr;
    QLabel* caption1_ = nullptr;
    QLabel* caption2_ = nullptr;
    widgets::RichLine* header1_ = nullptr;
    widgets::RichLine* header2_ = nullptr;
    QLabel* legend_ = nullptr;
    QLabel* offline_mark_ = nullptr;
    dialogs::ColorDot* dot1_ = nullptr;
    dialogs::ColorDot* dot2_ = nullptr;

    // colours
    int style_rev_ = -1;
    QColor candle_up_;
    QColor candle_down_;
    std::map<QString, QColor> line_colors_;
};

// Restyles every live chart (after a chart colour was saved).
void restyle_all();

// Colours of the active palette.
QColor avg_entry_color();

}  // namespace qv::screens::chart
