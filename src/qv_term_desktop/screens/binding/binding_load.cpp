// The life of the binding screen: opening a binding, the trading session, detail loads, the
// binding stream, the refresh button and the end of the screen.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/runtime/api/ws_resilient.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/trading/delisting.h"
#include "qv_term_desktop/screens/binding/binding_view.h"
#include "qv_term_desktop/screens/levels/levels_view.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QLabel>
#include <QPushButton>

namespace qv::screens::binding {

namespace {

QString error_text(const api::ApiError& error)
{
    return error.detail();
}

}  // namespace

// A coroutine lambda's captures live in the lambda object, not in the coroutine's frame. So make
// is moved into the function given to spawn and not referenced from this call, which can return
// while the task is still suspended.
void StrategyDetailView::spawn_task(std::function<async::Task<>()> make)
{
    if (!tasks_) {
        return;
    }
    async::spawn(tasks_.data(), [make = std::move(make)]() { return make(); });
}

// sid_ and active_ come first because the session, the detail load and the stream all read them.
// The per-binding state is reset before any request starts, so an early answer can't be
// overwritten by these resets.
void StrategyDetailView::load(QUuid binding)
{
    sid_ = binding;
    active_ = true;
    base_axis_.reset();
    release_chart_ = false;
    flipped_ = DEFAULT_FLIPPED;
    // Good for one successful load: apply_loaded passes it to polarity_after_load and then clears
    // it, so later reloads of the same binding don't pick the polarity anew.
    pick_polarity_ = true;
    legs_held_ = {};
    delisted_refusal_.reset();
    collecting_.reset();
    online_ = false;
    paint_collection();
    update_delisting();
    read_only_.clear();
    update_read_only_note();
    engage_session();
    reload_detail();
    start_stream();
    entry_chart_->load(binding, true);
    exit_chart_->bind(binding);
}

void StrategyDetailView::engage_session()
{
    if (!sid_ || !client_) {
        return;
    }
    // The id is copied because sid_ may name another binding by the time the answer comes. A
    // delisting refusal for a binding that is no longer open is dropped, since it would mark the
    // wrong one.
    const QUuid sid = *sid_;
    spawn_task([this, sid]() -> async::Task<> {
        try {
            auto engage = api::answered(client_->engage_session(sid));
            co_await engage;
        } catch (const api::ApiError& error) {
            if (error.code() != u"instrument_delisted") {
                flash(i18n::t(u"detail.session_failed", {{QStringLiteral("exc"), error_text(error)}}));
            } else if (sid_ == sid) {
                delisted_refusal_ = error_text(error);
                update_delisting();
            }
        }
    });
}

void StrategyDetailView::reload_detail()
{
    spawn_task([this] { return refresh(); });
}

async::Task<> StrategyDetailView::refresh()
{
    if (!sid_ || !client_ || !active_) {
        co_return;
    }
    // Only the newest load applies: one that finishes after a later one started is dropped.
    const int gen = ++load_gen_;
    const QUuid sid = *sid_;
    contracts::BindingDetail detail;
    QList<contracts::PositionView> positions;
    QList<contracts::OrderView> orders;
    BindingPositionView view;
    std::optional<QString> failure;
    // The requests run one after another into locals, so the first failure skips the rest and the
    // screen never shows half a load. The failure text is only noted here and shown after the
    // check below, which keeps an outdated load silent.
    try {
        auto get_detail = client_->get_strategy(sid);
        detail = co_await get_detail;
        auto get_positions = client_->positions(sid);
        positions = co_await get_positions;
        auto get_orders = client_->orders(sid);
        orders = co_await get_orders;
        auto get_stats = client_->stats(sid);
        co_await get_stats;
        auto get_view = client_->position_view(sid);
        view = co_await get_view;
    } catch (const api::ApiError& error) {
        failure = error_text(error);
    } catch (const wire::ValidationError& error) {
        failure = QString::fromUtf8(error.what());  // a reply that does not read as the binding
    }
    // Other code runs during each co_await, so this check is repeated after each group of them,
    // before members are touched. If load 4 is waiting when the button starts load 5, load_gen_ is
    // 5 and load 4 leaves here.
    if (gen != load_gen_ || !active_ || sid_ != sid) {
        co_return;
    }
    if (failure) {
        flash(i18n::t(u"detail.err_load", {{QStringLiteral("exc"), *failure}}));
        if (!detail_) {
            // Show the data without waiting for the axes; a first view still on its way is
            // released when it comes.
            release_chart_ = true;
            entry_chart_->release();
        }
        co_return;
    }
    // Asked once and kept for later loads; refresh_button clears it to force a new request. A
    // failure here doesn't stop the load.
    if (!exchanges_) {
        try {
            auto get_exchanges = client_->exchanges();
            QList<contracts::ExchangeView> list = co_await get_exchanges;
            exchanges_ = std::move(list);
        } catch (const api::ApiError&) {
            // Every market counts as available; the next load asks again.
        } catch (const wire::ValidationError&) {}
        if (gen != load_gen_ || !active_ || sid_ != sid) {
            co_return;
        }
    }
    auto get_context = fetch_sign_context(detail);
    SignContext context = co_await get_context;
    if (gen != load_gen_ || !active_ || sid_ != sid) {
        co_return;
    }
    apply_loaded(std::move(detail), std::move(orders), std::move(positions), std::move(view), std::move(context));
}

// detail_ must be stored before the steps below, as they read the member and not the argument. The
// polarity is decided before apply_polarity_context, which sets the switch and the charts from
// flipped_.
void StrategyDetailView::apply_loaded(contracts::BindingDetail detail, QList<contracts::OrderView> orders,
                                      QList<contracts::PositionView> positions, BindingPositionView view,
                                      SignContext context)
{
    // Compared before the move below replaces the old version. A reload with the same mandate
    // version keeps no_mandate_ as it is.
    if (!detail_ || detail_->mandate_version != detail.mandate_version) {
        no_mandate_ = false;
    }
    detail_ = std::move(detail);
    apply_sign_context(std::move(context));
    read_only_ = read_only_leg::of_detail(*detail_);
    update_read_only_note();
    collecting_ = detail_->collecting;
    apply_market_access();
    legs_held_ = {detail_->leg_a, detail_->leg_b};
    update_delisting();
    edit_->setEnabled(true);
    name_->setText(detail_->name);
    on_title(detail_->name);
    quick_->set_context(*detail_);
    levels_->set_context(*detail_);
    // A dual lock fixes no direction, so it is passed on as no lock.
    const std::optional<QString> lock =
        polarity_lock_ && !polarity_lock_->dual ? polarity_lock_->locked : std::optional<QString>();
    const PolarityDecision decision =
        polarity_after_load(flipped_, pick_polarity_, held_polarity(&view), spot_locked_direction(*detail_), lock);
    pick_polarity_ = false;
    flipped_ = decision.flipped;
    apply_polarity_context();
    watch_balances(true);
    paint_collection();
    last_orders_ = std::move(orders);
    last_positions_ = std::move(positions);
    render_orders();
    render_positions();
    apply_position_view(view);
    // Raised only once everything is in place. The collection and the trading controls are then
    // updated again, the same pair that on_gap calls after lowering the flag.
    online_ = true;
    status_->online();
    paint_collection();
    apply_trading_enabled();
}

// Shows data the caller already has, with empty tables, and starts no session, load or stream. The
// id is read before detail is moved away.
void StrategyDetailView::show_detail(contracts::BindingDetail detail, BindingPositionView view)
{
    sid_ = detail.id;
    active_ = true;
    apply_loaded(std::move(detail), {}, {}, std::move(view), {});
}

// The old stream is stopped first, so the screen has at most one. Id, address and token are copied
// into the task, which keeps using these values if the members change later.
void StrategyDetailView::start_stream()
{
    stop_stream();
    if (!sid_) {
        return;
    }
    stream_ = new QObject(this);
    const QUuid sid = *sid_;
    const QString base = api_url_;
    const QString token = api_token_;
    async::spawn(stream_.data(), [this, sid, base, token](async::CancelToken cancel) -> async::Task<> {
        // Two checks: the screen must still show the binding this stream was opened for, and the
        // frame must belong to it.
        api::BindingSink sink = [this, sid](const api::MergedBinding& frame) {
            if (sid_ == sid && frame.binding_id == sid) {
                apply_frame(frame);
            }
        };
        api::StreamFactory factory = [base, sid, token, sink](async::CancelToken t) {
            return api::strategy_stream(base, sid.toString(QUuid::WithoutBraces), token, sink, t);
        };
        api::ResilientOptions options;
        options.on_gap = [this] {
            online_ = false;
            status_->offline();
            paint_collection();
            apply_trading_enabled();
        };
        try {
            co_await api::resilient_stream(std::move(factory), std::move(options), cancel);
        } catch (const api::SessionRevoked&) {
            // The account's own stream tells the user and restarts; this stream just ends.
        }
    });
}

void StrategyDetailView::stop_stream()
{
    // With no stream this deletes a null pointer, which does nothing, so start_stream can call it
    // unconditionally.
    delete stream_.data();
    stream_.clear();
}

void StrategyDetailView::deactivate()
{
    // active_ falls below, so a second call sends no second release.
    if (sid_ && client_ && active_) {
        // Released without waiting; the screen may be gone before the answer comes.
        api::CoreApiClient* client = client_;
        const QUuid sid = *sid_;
        // Spawned without an owner because tasks_ is deleted further down, and the lambda captures
        // the client and the id but not this.
        async::spawn(nullptr, [client, sid]() -> async::Task<> {
            try {
                auto release = api::answered(client->release_session(sid));
                co_await release;
            } catch (const api::ApiError&) {
                // Nothing to do: the service drops an idle session by itself.
            }
        });
    }
    active_ = false;
    signing_ = false;
    stop_stream();
    delete tasks_.data();
    // A new owner takes the old one's place at once; without it spawn_task would return early and
    // a later load would start nothing.
    tasks_ = new QObject(this);
    pending_.reset();
    entry_chart_->deactivate();
    exit_chart_->deactivate();
    if (hub_sub_) {
        hub_sub_();
        hub_sub_ = nullptr;
    }
    if (hub_) {
        hub_->release({bal_keys_[0], bal_keys_[1]});
    }
    // Emptied after the release, so the next watch_balances finds different keys and watches them
    // again.
    bal_keys_ = {};
}

void StrategyDetailView::refresh_button()
{
    exchanges_.reset();
    clear_tables();
    // The tables were just emptied, so the marks of what the frames already delivered go too;
    // otherwise an identical block could pass as already shown.
    for (api::SeenBlock* seen : {&frame_orders_, &frame_positions_, &frame_view_}) {
        seen->reset();
    }
    update_round_trip();
    if (active_) {
        reload_detail();
        spawn_task([this] { return entry_chart_->refresh(); });
        spawn_task([this] { return exit_chart_->refresh(); });
        if (hub_) {
            hub_->invalidate();
        }
        if (sid_) {
            start_stream();
        }
        if (hub_) {
            hub_->request({bal_keys_[0], bal_keys_[1]}, true);
        }
    }
    flash(i18n::t(u"status.refreshed"));
}

// Equal keys leave the watches alone, and a detail load only requests them again. With keys {K1,
// K2} becoming {K1, K3}, a detail load releases and watches both legs, while any other call swaps
// only the second.
void StrategyDetailView::watch_balances(bool detail_load)
{
    if (!hub_ || !active_) {
        return;
    }
    // Before the first detail there is nothing to work the keyless sides out from, so the last
    // known ones stay.
    const auto keyless =
        detail_ ? keyless_sides(*detail_, &read_only_, leg_accounts_ ? &*leg_accounts_ : nullptr) : bal_keyless_;
    const auto keys = balance_keys(detail_ ? &*detail_ : nullptr, keyless);
    bal_keyless_ = keyless;
    if (keys == bal_keys_) {
        if (detail_load) {
            hub_->request({keys[0], keys[1]}, true);
        }
    } else if (detail_load) {
        hub_->release({bal_keys_[0], bal_keys_[1]});
        bal_keys_ = keys;
        hub_->watch({keys[0], keys[1]});
    } else {
        for (int leg = 0; leg < 2; ++leg) {
            if (keys[leg] != bal_keys_[leg]) {
                hub_->release({bal_keys_[leg]});
                hub_->watch({keys[leg]});
            }
        }
        bal_keys_ = keys;
    }
    refresh_balance_labels();
}

void StrategyDetailView::apply_binding(const contracts::BindingListView& row)
{
    const QStringList held = delisting::status_lines({legs_held_[0], legs_held_[1]});
    // Compares the status lines and not the legs, so a row that differs elsewhere causes no
    // repaint.
    if (delisting::status_lines({row.leg_a, row.leg_b}) != held) {
        legs_held_ = {row.leg_a, row.leg_b};
        update_delisting();
    }
}

void StrategyDetailView::apply_live_spreads(const QList<contracts::LiveSpreadView>& rows)
{
    // Cleared first: if no row matches this binding, no old spread remains.
    live_spread_.reset();
    for (const contracts::LiveSpreadView& row : rows) {
        if (sid_ && row.binding_id == *sid_) {
            live_spread_ = row;
            break;
        }
    }
}

void StrategyDetailView::set_avg_spread_prefs(bool show_entry, bool show_exit)
{
    show_avg_entry_ = show_entry;
    show_avg_exit_ = show_exit;
    route_all();
}

}  // namespace qv::screens::binding
