// The chart screen's construction, loading and live data.

#include "qv_term_desktop/screens/chart/chart_screen.h"

#include "qv_term_desktop/kit/plot/arrow.h"
#include "qv_term_desktop/kit/plot/candles.h"
#include "qv_term_desktop/kit/plot/curves.h"
#include "qv_term_desktop/kit/plot/lines.h"
#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/runtime/api/ws_resilient.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/common/chartstyle.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qv::screens::chart {

using contracts::ChartTick;
using contracts::ChartView;
using wire::Decimal;

namespace {

// Both margins are counted in bars. redraw() sets the lower x limit to the larger of 2 bars and a
// third of the visible width: a window 120 bars wide gives -40, and one 3 bars wide gives -2,
// since a third of it would be only 1.
constexpr double LEFT_MARGIN = 2.0;
constexpr double LEFT_MARGIN_FRAC = 1.0 / 3.0;

// The list is a function-local static, so it is built on first use. It holds plain pointers
// without owning them: the constructor appends the chart and the destructor removes it, so an
// entry stays valid just as long as its chart exists.
QList<ChartScreen*>& registry()
{
    static QList<ChartScreen*> charts;
    return charts;
}

// Counts from the first call, not from program start, so only differences between two readings
// mean anything. Changes to the system clock do not affect it.
qint64 steady_ms()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

// Returns a copy of the list, so charts created or destroyed while the caller walks it do not
// disturb the loop. The pointers in the copy are not kept up to date, though, and should not be
// stored.
QList<ChartScreen*> ChartScreen::live()
{
    return registry();
}

// Any role other than "exit" becomes "entry", so later code has just two values to deal with. The
// plot items are created before the range signal is connected, and the styling calls run last,
// when everything they may touch exists.
ChartScreen::ChartScreen(api::CoreApiClient* api, const config::DesktopSettings& settings, const QString& role,
                         QWidget* parent)
    : QWidget(parent),
      api_(api),
      api_url_(settings.api_url),
      api_token_(settings.api_token),
      role_(role == u"exit" ? QStringLiteral("exit") : QStringLiteral("entry")),
      lookback_(fast_lookback_min(1)),
      tasks_(new QObject(this))
{
    wall_ms = [] { return QDateTime::currentMSecsSinceEpoch(); };
    monotonic_ms = [] { return steady_ms(); };
    // switch_lot() pauses through this member rather than calling async::sleep itself, so the
    // delay can be replaced without changing the retry loop.
    wait = [](std::chrono::milliseconds d) { return async::sleep(d); };

    // A new time zone changes how bar times are written, not the bars, so relabelling the axis is
    // enough and no data is requested.
    text::watch_timezone(this, [this] {
        relabel_time_axis();
        plot_->replot();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    plot_ = new plot::PlotWidget(this);
    layout->addWidget(plot_);
    apply_plot_theme();
    plot_->set_value_label(i18n::t(u"chart.axis"));

    candles_ = new plot::CandlestickItem(plot_);
    line_ = std::make_unique<plot::LineSeries>(plot_);
    for (const QString& key : band_keys()) {
        band_items_[key] = std::make_unique<plot::Curve>(plot_);
    }
    companion_line_ = std::make_unique<plot::LineSeries>(plot_);
    for (const QString& key : band_keys()) {
        companion_bands_[key] = std::make_unique<plot::Curve>(plot_);
    }
    slip_ = std::make_unique<plot::SlippageArrow>(plot_, [this](double x) { drag_slippage(x); });
    build_overlay();

    // Connected only now because the handler uses candles_, line_ and companion_line_, which must
    // exist before the first range change arrives.
    connect(plot_, &plot::PlotWidget::x_range_changed, this, &ChartScreen::on_x_range_changed);
    registry().append(this);
    retint_plates();
    restyle_captions();
    apply_style();
    sync_auto_btn();
    apply_legend();
    refresh_overlay();
}

ChartScreen::~ChartScreen()
{
    // Leaves the registry first, so live() cannot hand out a chart that is being destroyed. The
    // companion calls on_data_changed after its own loads and ticks, so a callback left there
    // could still be called once this chart is gone.
    registry().removeAll(this);
    if (companion_ && companion_->on_data_changed) {
        companion_->on_data_changed = nullptr;
    }
}

// --- binding and loading

void ChartScreen::reset_binding(const QUuid& binding)
{
    // Loading the same binding again leaves the current stream running until restart_stream()
    // replaces it. For another binding it is stopped at once, before sid_ changes.
    if (sid_ != binding) {
        stop_stream();
    }
    sid_ = binding;
    // Lot and axis choices belong to one binding. Once cleared, they are filled again from the
    // first reply for the new one.
    lot_.reset();
    base_axis_.reset();
    pinned_axis_.reset();
    loaded_ = false;
    held_.reset();
    // Reopens a chart that deactivate() had closed; otherwise every load would return at once.
    closed_ = false;
    clear_levels();
}

// With hold set, the first reply is kept in held_ instead of being drawn, until release() or
// set_axis() decides what to do with it.
void ChartScreen::load(const QUuid& binding, bool hold)
{
    reset_binding(binding);
    hold_first_ = hold;
    start_task([this] { return refresh(); });
}

// Sets the binding without requesting anything. Because load_started_ is false, a following
// set_timeframe() just stores its value instead of starting a load.
void ChartScreen::bind(const QUuid& binding)
{
    reset_binding(binding);
    load_started_ = false;
    hold_first_ = false;
}

void ChartScreen::release()
{
    if (!held_) {
        return;
    }
    // held_ is emptied before drawing because apply_view() runs callbacks, and a nested call to
    // release() or set_axis() must not find the same view again.
    Held held = std::move(*held_);
    held_.reset();
    show_first(std::move(held.view), held.gen);
}

void ChartScreen::set_axis(const std::optional<QString>& series)
{
    // A held view is drawn even when the axis does not change (no axis pinned, none asked).
    if (series == pinned_axis_ && !held_) {
        return;
    }
    pinned_axis_ = series;
    // The held view can be used if no axis is asked for or if it is already on the requested one;
    // then it is drawn without another request. For a different axis it is dropped and a fresh
    // load starts.
    if (held_) {
        Held held = std::move(*held_);
        held_.reset();
        if (!series || *series == held.view.axis) {
            show_first(std::move(held.view), held.gen);
        } else {
            start_task([this] { return refresh(); });
        }
        return;
    }
    // The data on screen already uses this axis, so only the pin changes and no load starts.
    // Removing a pin does not stop here and reloads.
    if (loaded_ && series && state_.axis == *series) {
        return;
    }
    start_task([this] { return refresh(); });
}

// Loads are tied to tasks_, the object that deactivate() deletes and replaces. The live stream has
// its own owner, stream_, so it can be restarted without touching a running load.
void ChartScreen::start_task(std::function<async::Task<>()> make)
{
    async::spawn(tasks_, [make = std::move(make)]() { return make(); });
}

// Fetches one view with the current lot, axis, timeframe and band settings. Without a lookback it
// asks for the whole history. The result is empty if there is no binding or client, or if the call
// fails. With keep_view the raw view is returned and no ChartState is built, which suits a reply
// that may never be drawn.
async::Task<std::optional<ChartScreen::Fetch>> ChartScreen::request(std::optional<std::int64_t> lookback,
                                                                    bool keep_view)
{
    if (!sid_ || !api_) {
        co_return std::nullopt;
    }
    // The band period is sent only while bands are shown, which is why switching them on needs a
    // reload.
    const std::optional<std::int64_t> period =
        bands_visible_ ? std::optional<std::int64_t>(chart_period_) : std::nullopt;
    ChartView view;
    try {
        view = co_await api_->chart(*sid_, lookback, lot_, period, pinned_axis_.value_or(QString()), tf_);
    } catch (const api::ApiError& error) {
        if (on_error) {
            on_error(i18n::t(u"chart.err_load", {{QStringLiteral("exc"), error.detail()}}));
        }
        co_return std::nullopt;
    } catch (const wire::ValidationError&) {
        co_return std::nullopt;  // an unreadable reply ends the load without a message
    }
    Fetch fetch;
    // These fields, and the candle count, are read before the view is moved away below.
    fetch.axis = view.axis;
    fetch.lot_base = view.lot_base;
    fetch.available_lots = view.available_lots;
    fetch.closed_candles = std::size_t(view.candles.size());
    if (keep_view) {
        fetch.view = std::move(view);
        co_return fetch;
    }
    // The arrays of a whole history are built off the GUI thread and handed over by moving.
    const std::optional<bool> recip = recip_;
    // The reciprocal flag is captured by value, so the worker never reads recip_ while the GUI
    // thread may change it. The value used is stored in recip_used for apply_view() to compare.
    auto build = [view = std::move(view), recip]() mutable {
        auto state = std::make_unique<ChartState>();
        state->load(std::move(view), recip);
        state->build_caches();
        return state;
    };
    fetch.state = co_await async::run_on_worker(std::move(build));
    fetch.recip_used = recip;
    co_return fetch;
}

// Loads in two steps: a short recent window is drawn first, then backfill() replaces it with the
// whole history. The automatic window is switched back on, so the new data is framed afresh.
async::Task<> ChartScreen::refresh()
{
    if (!sid_ || closed_) {
        co_return;
    }
    load_started_ = true;
    auto_ = true;
    sync_auto_btn();
    // Raising the counter makes earlier loads stale. If one refresh has number 5 and a timeframe
    // change starts number 6, the reply to 5 no longer matches load_gen_ and is dropped.
    const int gen = ++load_gen_;
    const std::int64_t quick = fast_lookback_min(tf_);
    const bool hold = hold_first_ && !pinned_axis_;
    auto fetched = co_await request(quick, hold);
    if (!fetched || gen != load_gen_ || closed_) {
        co_return;
    }
    lookback_ = quick;
    // The condition is tested again because hold_first_ or the pinned axis may have changed during
    // the await; the earlier result only decided what form the reply takes.
    if (hold_first_ && !pinned_axis_) {
        const QString axis = fetched->axis;
        if (fetched->state) {  // the axis was unpinned while the request ran
            fetched->view = ChartView();
        }
        held_ = Held{std::move(fetched->view), gen};
        held_->view.axis = axis;
        if (!base_axis_) {
            base_axis_ = axis;
        }
        // The axis is announced although nothing is drawn yet, so the owner can choose between
        // release() and set_axis(). Drawing the view later announces it a second time.
        if (on_loaded) {
            on_loaded(axis);
        }
        co_return;
    }
    hold_first_ = false;
    // The reply was requested as a raw view, but holding no longer applies, so its state is built
    // here. recip_ is read at this moment, which lets the check in apply_view() pass.
    if (!fetched->state) {
        fetched->state = std::make_unique<ChartState>();
        fetched->state->load(std::move(fetched->view), recip_);
        fetched->recip_used = recip_;
    }
    if (!apply_view(std::move(*fetched), gen)) {
        co_return;
    }
    // The stream starts before the backfill, so a bar that arrives while the history is being
    // fetched is kept in stream_tick_ and can be merged in.
    restart_stream();
    const QUuid sid = *sid_;
    // Read only after apply_view(), which fills an unset lot_ from the reply. A copy taken earlier
    // could be empty, and backfill() would then find a difference and discard its own result.
    const auto lot = lot_;
    const auto axis = pinned_axis_;
    start_task([this, gen, sid, lot, axis] { return backfill(gen, sid, lot, axis); });
}

// The choices are passed by value, so the coroutine keeps its own copies across the await. It runs
// under the number of the load that started it, so any newer load cancels its effect.
async::Task<> ChartScreen::backfill(int gen, QUuid sid, std::optional<Decimal> lot, std::optional<QString> axis)
{
    const int stream = stream_gen_;
    auto fetched = co_await request(std::nullopt);
    // The load number alone is not enough here: set_axis() can pin the axis already on screen
    // without starting a load, which changes pinned_axis_ but not load_gen_.
    if (!fetched || sid_ != sid || lot_ != lot || pinned_axis_ != axis) {
        co_return;
    }
    if (gen != load_gen_ || closed_) {
        co_return;
    }
    // An unset lookback means the whole history, so a later reload_same_window() asks for the same
    // extent.
    lookback_.reset();
    // The stream was already running for these choices: a bar it brought while the history was
    // on its way is not in the history yet.
    if (fetched->state && stream == stream_gen_ && stream_tick_) {
        fetched->state->apply_newer(*stream_tick_);
    }
    apply_view(std::move(*fetched), gen);
}

// Builds the state directly on the calling thread, for views already in hand. closed_candles is
// left alone, as only switch_lot() reads it.
ChartScreen::Fetch ChartScreen::fetch_of(ChartView view) const
{
    Fetch fetch;
    fetch.axis = view.axis;
    fetch.lot_base = view.lot_base;
    fetch.available_lots = view.available_lots;
    fetch.state = std::make_unique<ChartState>();
    fetch.state->load(std::move(view), recip_);
    fetch.recip_used = recip_;
    return fetch;
}

// Draws a held view and then continues as refresh() does, with stream and backfill. It uses the
// number the view was loaded under, so a view overtaken by a newer load is refused.
void ChartScreen::show_first(ChartView view, int gen)
{
    hold_first_ = false;
    if (apply_view(fetch_of(std::move(view)), gen) && sid_) {
        restart_stream();
        const QUuid sid = *sid_;
        const auto lot = lot_;
        const auto axis = pinned_axis_;
        start_task([this, gen, sid, lot, axis] { return backfill(gen, sid, lot, axis); });
    }
}

// Takes a new load number, so replies still on their way cannot overwrite the view given here. It
// starts neither stream nor backfill.
void ChartScreen::show_view(ChartView view)
{
    apply_view(fetch_of(std::move(view)), ++load_gen_);
}

// Returns true only when the new state has been taken over, and callers start a stream only then.
// A closed chart, an outdated number, a missing state or a changed reciprocal setting leaves the
// current data in place.
bool ChartScreen::apply_view(Fetch fetch, int gen)
{
    if (closed_ || gen != load_gen_ || !fetch.state) {
        return false;
    }
    if (fetch.recip_used != recip_) {
        // The reciprocal setting changed while the data was prepared: load again.
        start_task([this] { return refresh(); });
        return false;
    }
    // The old bar times are copied before state_ is replaced, because the shift further down
    // compares them with the new ones.
    const std::vector<Ts> old = state_.ordered_ts();
    state_ = std::move(*fetch.state);
    loaded_ = true;
    if (!base_axis_) {
        base_axis_ = fetch.axis;
    }
    if (on_loaded) {
        on_loaded(fetch.axis);
    }
    // The hover index pointed into the old arrays and may mean another bar, or none, in the new
    // ones.
    hover_idx_.reset();
    if (!lot_) {
        lot_ = fetch.lot_base;
    }
    if (on_lots_changed) {
        on_lots_changed(fetch.available_lots, lot_);
    }
    apply_legend();
    if (!auto_) {
        // The x axis counts bars, so older bars added in front move every index. With a shift of
        // 500, a user's window of 10 to 60 becomes 510 to 560 and still shows the same bars.
        const int shift = rebase_shift(old, state_.ordered_ts());
        if (shift != 0) {
            const plot::Range r = plot_->x_range();
            plot_->set_x_range(r.lo + shift, r.hi + shift);
        }
    }
    redraw(auto_);
    if (on_data_changed) {
        on_data_changed();
    }
    return true;
}

// closed_ stays set until reset_binding() clears it, and the load paths test it after each await.
// tasks_ is replaced at once, so start_task() still has a valid owner.
void ChartScreen::deactivate()
{
    closed_ = true;
    held_.reset();
    stop_stream();
    delete tasks_;
    tasks_ = new QObject(this);
}

// A newly chosen lot may have few bars at first, so the whole history is requested repeatedly
// until it holds LOT_MIN_CANDLES candles. A failed request ends the loop rather than counting as a
// try.
async::Task<> ChartScreen::switch_lot(int gen)
{
    if (!sid_ || closed_) {
        co_return;
    }
    load_started_ = true;
    for (int attempt = 1; attempt <= LOT_WAIT_TRIES; ++attempt) {
        auto fetched = co_await request(std::nullopt);
        if (!fetched || gen != load_gen_ || closed_) {
            co_return;
        }
        const bool ready = fetched->closed_candles >= std::size_t(LOT_MIN_CANDLES);
        // The last try is drawn even when it is too short, with the no-data status, so the chart
        // does not keep showing the previous lot.
        if (ready || attempt == LOT_WAIT_TRIES) {
            lookback_.reset();
            if (apply_view(std::move(*fetched), gen)) {
                restart_stream();
            }
            if (on_status) {
                on_status(ready ? QString() : i18n::t(u"chart.lot_no_data"));
            }
            co_return;
        }
        if (on_status) {
            on_status(i18n::t(u"chart.lot_measuring"));
        }
        co_await wait(LOT_WAIT);
        // Another load may have started, or the chart been closed, during the pause, so this is
        // checked before asking again.
        if (gen != load_gen_ || closed_) {
            co_return;
        }
    }
}

void ChartScreen::set_lot(const Decimal& lot)
{
    if (lot_ && *lot_ == lot) {
        return;
    }
    lot_ = lot;
    auto_ = true;
    sync_auto_btn();
    // The number is raised here rather than inside the task, so replies for the former lot are
    // already stale when this call returns.
    const int gen = ++load_gen_;
    start_task([this, gen] { return switch_lot(gen); });
}

// Requests the extent held in lookback_ again when only the band settings changed. auto_ is left
// as it is, so a window the user has set survives.
async::Task<> ChartScreen::reload_same_window()
{
    if (!sid_ || closed_) {
        co_return;
    }
    load_started_ = true;
    const int gen = ++load_gen_;
    auto fetched = co_await request(lookback_);
    if (fetched && apply_view(std::move(*fetched), gen)) {
        restart_stream();
    }
}

// --- settings

void ChartScreen::set_period(int bars)
{
    if (bars == chart_period_) {
        return;
    }
    chart_period_ = bars;
    // While bands are hidden the period is only stored; showing them later sends a request that
    // includes it.
    if (bands_visible_ && loaded_ && !closed_) {
        start_task([this] { return reload_same_window(); });
    }
}

void ChartScreen::set_timeframe(int minutes)
{
    if (minutes == tf_) {
        return;
    }
    tf_ = minutes;
    // Tests load_started_ rather than loaded_, so a first load still under way is also replaced by
    // one for the new timeframe.
    if (load_started_ && !closed_) {
        start_task([this] { return refresh(); });
    }
}

void ChartScreen::set_kind(const QString& kind)
{
    if (!common::KINDS.contains(kind) || kind == kind_) {
        return;
    }
    kind_ = kind;
    candles_->setVisible(kind_ == u"candles");
    line_->set_visible(kind_ == u"line");
    apply_style();
    // redraw() feeds data only to the item of the current kind, so the one just made visible needs
    // this call to receive its bars.
    redraw(auto_);
}

void ChartScreen::set_bands_visible(bool on)
{
    const bool changed = on != bands_visible_;
    bands_visible_ = on;
    sync_bands();
    plot_->replot();
    if (!changed || !loaded_ || closed_) {
        return;
    }
    if (on) {
        start_task([this] { return reload_same_window(); });
    } else {
        // Hiding bands needs no new data, but the subscription carries the band period, so the
        // stream is opened again without it.
        restart_stream();
    }
}

void ChartScreen::set_range_steps(const std::set<int>& steps)
{
    if (steps == range_steps_) {
        return;
    }
    range_steps_ = steps;
    sync_bands();
    plot_->replot();
}

void ChartScreen::set_reciprocal(std::optional<bool> flag)
{
    if (flag == recip_) {
        return;
    }
    recip_ = flag;
    if (loaded_ && !closed_) {
        // A load already running with the old flag cannot slip in: this refresh outdates its
        // number, and apply_view() also compares the flag.
        start_task([this] { return refresh(); });
    }
}

// Returns the newest close divided by 100, as a decimal: a close of 1.25 gives 0.0125. The result
// is empty without bars or if the close is not a finite number.
std::optional<Decimal> ChartScreen::current_spread_gross()
{
    const auto& closes = state_.arrays().closes;
    if (closes.empty()) {
        return std::nullopt;
    }
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // so 0.1 becomes "0.1" and not a long binary expansion. It also succeeds for infinity and NaN,
    // hence the separate finite check. The text has no terminating zero, so its length is passed
    // on.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, closes.back());
    if (ec != std::errc() || !std::isfinite(closes.back())) {
        return std::nullopt;
    }
    const auto value = Decimal::parse(std::string_view(buffer, std::size_t(end - buffer)));
    if (!value) {
        return std::nullopt;
    }
    return *value / Decimal(100);
}

// --- live stream

void ChartScreen::stop_stream()
{
    delete stream_;
    stream_ = nullptr;
    // Lets a running backfill() notice that the stream it started with is gone and that its last
    // tick must not be merged.
    ++stream_gen_;
    stream_tick_.reset();
    set_offline(false);  // the mark belongs to a running stream
}

void ChartScreen::restart_stream()
{
    stop_stream();
    if (!sid_) {
        return;
    }
    stream_ = new QObject(this);
    const QUuid sid = *sid_;
    api::ChartChoice choice;
    choice.lot = lot_ ? fmt_lot(*lot_) : QString();
    choice.period = bands_visible_ ? QString::number(chart_period_) : QString();
    choice.axis = pinned_axis_.value_or(QString());
    choice.tf = tf_ == 1 ? QString() : QString::number(tf_);
    // Copied so that the factory depends on no member when it is called to open a connection.
    const QString base = api_url_;
    const QString token = api_token_;
    async::spawn(stream_, [this, sid, choice, base, token](async::CancelToken cancel) -> async::Task<> {
        api::ChartSink sink = [this, sid](const ChartTick& tick) {
            if (sid_ == sid) {
                set_offline(false);  // a frame: the stream is live again
                on_tick(tick);
            }
        };
        api::StreamFactory factory = [base, sid, token, choice, sink](async::CancelToken t) {
            return api::chart_stream(base, sid.toString(QUuid::WithoutBraces), token, choice, sink, t);
        };
        try {
            api::ResilientOptions options;
            // While the stream is down the chart keeps its last data; the mark says it is stale.
            options.on_gap = [this] { set_offline(true); };
            co_await api::resilient_stream(std::move(factory), std::move(options), cancel);
        } catch (const api::SessionRevoked&) {
            // The account's own stream tells the user and restarts; this chart keeps what it shows.
        }
    });
}

void ChartScreen::on_tick(const ChartTick& tick)
{
    if (!sid_ || tick.binding_id != *sid_) {
        return;  // a tick of another binding
    }
    // Stored before it is applied, and even if apply_tick() reports no change, because backfill()
    // may need it for a different state.
    stream_tick_ = tick;
    // Both facts must be read before apply_tick(), which may add the bar and so change the
    // answers.
    const bool new_bar = tick.current && !state_.candles.contains(tick.current->ts.toMSecsSinceEpoch());
    const bool was_empty = state_.empty();
    if (!state_.apply_tick(tick)) {
        return;
    }
    // With the automatic window on, ticks keep the zoom, unless the window was never framed on
    // bars (the first bar came by tick) or the newest bar has left it: then it is framed again,
    // or a new binding's chart would keep showing an axis none of its values fall on.
    const bool reframe = auto_ && (was_empty || !newest_in_view());
    // Slides the window by one bar and keeps its width, for example from 100–200 to 101–201. It is
    // skipped when reframing, which sets the range itself.
    if (new_bar && auto_ && isVisible() && !reframe) {
        const plot::Range r = plot_->x_range();
        plot_->set_x_range(r.lo + 1, r.hi + 1);
    }
    redraw(reframe);
    if (on_data_changed) {
        on_data_changed();
    }
}

// --- drawing

void ChartScreen::redraw(bool auto_window)
{
    // A hidden chart only notes that it is out of date; showEvent() then draws once, however many
    // ticks came in between.
    if (!isVisible()) {
        dirty_ = true;
        return;
    }
    dirty_ = false;
    if (common::revision() != style_rev_) {
        apply_style();
    }
    if (kind_ == u"line") {
        line_->set_data(line_arrays(state_));
    } else {
        candles_->set_data(state_.arrays_ref(), state_.measured_ref());
    }
    if (bands_visible_) {
        sync_bands();
    }
    if (auto_window) {
        apply_default_view();
    }
    // The left limit depends on the width of the window, and setting it may move the window, so
    // the range is read again before it goes to the plot item.
    const plot::Range r = plot_->x_range();
    plot_->set_x_min(-std::max(LEFT_MARGIN, r.size() * LEFT_MARGIN_FRAC));
    const plot::Range now = plot_->x_range();
    if (kind_ == u"line") {
        line_->set_window(now.lo, now.hi);
    } else {
        candles_->set_window(now.lo, now.hi);
    }
    draw_companion();
    relabel_time_axis();
    update_last_line();
    set_header_ohlc(hover_idx_, true);
    plot_->replot();
}

void ChartScreen::apply_default_view()
{
    const auto box =
        default_view(state_, DEFAULT_VIEW_BARS, 0.15, 0.02, 0.05, kind_, companion_ ? &companion_->state_ : nullptr);
    // Without a box there is nothing to frame by, so the plot fits its own items instead.
    if (!box) {
        plot_->fit_to_items();
        return;
    }
    const auto [y0, y1] = widen_for_lines(box->y0, box->y1);
    plot_->set_range(box->x0, box->x1, y0, y1);
}

// Extends the y range to include visible level and reference lines, but by at most three heights
// on each side. For 10 to 20 the cap is 30, so lines at 12 and 100 give 10 to 50: the first is
// already inside and the second is cut off. A flat range uses a cap of 1, and the range is never
// narrowed.
std::pair<double, double> ChartScreen::widen_for_lines(double y0, double y1) const
{
    std::vector<double> values;
    for (const auto& [key, entry] : level_lines_) {
        if (entry.line->visible()) {
            values.push_back(entry.line->value());
        }
    }
    for (const auto& [key, line] : ref_lines_) {
        if (line->visible()) {
            values.push_back(line->value());
        }
    }
    if (values.empty()) {
        return {y0, y1};
    }
    const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    const double height = y1 - y0;
    const double cap = height > 1e-9 ? 3 * height : 1.0;
    const double lo = std::max(*lo_it, y0 - cap);
    const double hi = std::min(*hi_it, y1 + cap);
    return {std::min(y0, lo), std::max(y1, hi)};
}

void ChartScreen::on_x_range_changed(double x0, double x1)
{
    // Both the candles and the line get the window, including whichever is hidden, so neither has
    // an outdated one when the kind changes.
    candles_->set_window(x0, x1);
    line_->set_window(x0, x1);
    companion_line_->set_window(x0, x1);
    relabel_time_axis();
    plot_->replot();
}

void ChartScreen::relabel_time_axis()
{
    const plot::Range r = plot_->x_range();
    plot_->set_time_labels(time_ticks_range(state_, r.lo, r.hi));
}

// Chooses which band curves to show. A chart on its own shows both halves and the basis. With a
// companion, the bigger series shows only its lower bands and the other only its upper ones, so
// the halves facing each other remain and the basis is left out.
void ChartScreen::sync_bands()
{
    auto keys_for = [this](QStringView half) {
        std::set<QString> keys;
        if (half == u"none") {
            return keys;
        }
        if (half == u"all") {
            keys.insert(BASIS_KEY);
        }
        for (int step : range_steps_) {
            const int m = range_step_mult(step);
            if (half != u"lower") {
                keys.insert(upper_key(m));
            }
            if (half != u"upper") {
                keys.insert(lower_key(m));
            }
        }
        return keys;
    };
    QString own = QStringLiteral("all");
    QString other = QStringLiteral("none");
    if (companion_) {
        const bool bigger = series_is_bigger(companion_);
        own = bigger ? QStringLiteral("lower") : QStringLiteral("upper");
        other = bigger ? QStringLiteral("upper") : QStringLiteral("lower");
    }
    if (!bands_visible_) {
        own = other = QStringLiteral("none");
    }
    auto fill = [](std::map<QString, std::unique_ptr<plot::Curve>>& curves, const std::set<QString>& shown,
                   const BandLines& lines) {
        for (auto& [key, curve] : curves) {
            if (!shown.count(key)) {
                curve->clear();
                curve->set_visible(false);
                continue;
            }
            const auto it = lines.find(key);
            if (it != lines.end()) {
                curve->set_data(it->second);
            } else {
                // The curve should be shown but the state has no values for it, so it is emptied
                // rather than left with points from earlier data.
                curve->clear();
            }
            curve->set_visible(true);
        }
    };
    const auto own_keys = keys_for(own);
    // Band lines are computed only if at least one key is shown. The companion's lines are derived
    // from both states, since they are drawn on this chart's axis.
    fill(band_items_, own_keys, own_keys.empty() ? BandLines{} : state_.band_lines());
    const auto other_keys = keys_for(other);
    fill(companion_bands_, other_keys,
         other_keys.empty() || !companion_ ? BandLines{} : companion_band_lines(state_, companion_->state_));
}

// Checks the y range only, and the newest bar must fit completely. With 10 to 20 visible, a candle
// from 18 to 21 fails, while in line mode a close of 19 passes. An empty chart counts as in view.
bool ChartScreen::newest_in_view()
{
    const auto& a = state_.arrays();
    if (a.size() == 0) {
        return true;
    }
    const plot::Range y = plot_->y_range();
    const std::size_t i = a.size() - 1;
    const bool line = kind_ == u"line";
    const double low = line ? a.closes[i] : a.lows[i];
    const double high = line ? a.closes[i] : a.highs[i];
    return low >= y.lo && high <= y.hi;
}

// This chart's own flag decides first, then the opposite of the other chart's flag, and only then
// the last closes. Closes of 2.0 here and 0.5 there give true; equal or missing closes give false.
bool ChartScreen::series_is_bigger(ChartScreen* other)
{
    if (recip_) {
        return *recip_;
    }
    if (other->recip_) {
        return !*other->recip_;
    }
    const auto mine = last_ohlc(state_);
    const auto theirs = last_ohlc(other->state_);
    if (!mine || !theirs) {
        return false;
    }
    return mine->close > theirs->close;
}

void ChartScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Draws what was skipped while hidden, using the window mode in force now.
    if (dirty_) {
        redraw(auto_);
    }
}

void ChartScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh_overlay();
}

// Returns null for an unknown key. The curve remains owned by the chart, so the pointer must not
// outlive it.
const plot::Curve* ChartScreen::band_curve(const QString& key) const
{
    const auto it = band_items_.find(key);
    return it == band_items_.end() ? nullptr : it->second.get();
}

const plot::Curve* ChartScreen::companion_band_curve(const QString& key) const
{
    const auto it = companion_bands_.find(key);
    return it == companion_bands_.end() ? nullptr : it->second.get();
}

}  // namespace qv::screens::chart
