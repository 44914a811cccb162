// The life of an open binding: the trading session, detail loads, the binding stream and its
// frames, and the balance watches of the legs.

#include "qv_term_desktop/screens/binding/strategy_session.h"

#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/runtime/api/ws_resilient.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/trading/delisting.h"
#include "qv_term_desktop/screens/binding/binding_rules.h"
#include "qv_term_desktop/wire/validation_error.h"

namespace qv::screens::binding {

namespace {

// Walks both collections in step. The size test comes first because the loop checks only a's end
// and would otherwise run past a shorter b. Only the key, exchange and reasons are compared; a
// difference elsewhere counts as equal.
bool same_legs(const trading::Legs& a, const trading::Legs& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.exchange != j->second.exchange ||
            i->second.reasons != j->second.reasons) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A hub passed in is shared and stays the caller's; without one, a private hub is made if there is
// a client. With neither, hub_ is null and balances read as empty, which is why each use tests it.
StrategySession::StrategySession(api::CoreApiClient* client, const config::DesktopSettings& settings,
                                 trading::BalanceHub* balances, signing::Signer* signer, QObject* parent)
    : QObject(parent), client_(client), api_url_(settings.api_url), api_token_(settings.api_token), signer_(signer)
{
    if (!balances && client_) {
        own_hub_ = std::make_unique<trading::BalanceHub>(*client_);
    }
    hub_ = balances ? balances : own_hub_.get();
    if (hub_) {
        hub_sub_ = hub_->subscribe([this] { emit balances_changed(); }, this);
    }
    // Owner of the session's one-off tasks, kept apart from the stream's owner so that either can
    // be ended without the other.
    tasks_ = new QObject(this);
}

StrategySession::~StrategySession()
{
    if (hub_sub_) {
        hub_sub_();
    }
    // Releases the watches only if still active, since deactivate has already released them. A
    // shared hub outlives this session and would otherwise keep them.
    if (hub_ && active_) {
        hub_->release({bal_keys_[0], bal_keys_[1]});
    }
}

void StrategySession::spawn(std::function<async::Task<>()> make)
{
    if (!tasks_) {
        return;
    }
    // The function is moved into the closure, so the task does not depend on this call's stack
    // frame.
    async::spawn(tasks_.data(), [make = std::move(make)]() { return make(); });
}

// Clears what belonged to the previous binding, then starts three things that do not wait for one
// another. sid_ and active_ are set first because the steps below return early without them.
void StrategySession::load(const QUuid& binding)
{
    sid_ = binding;
    active_ = true;
    legs_held_ = {};
    delisted_refusal_.reset();
    collecting_.reset();
    online_ = false;
    read_only_.clear();
    engage_session();
    reload_detail();
    start_stream();
}

void StrategySession::engage_session()
{
    if (!sid_ || !client_) {
        return;
    }
    // Copied because sid_ may name another binding by the time the answer arrives.
    const QUuid sid = *sid_;
    spawn([this, sid]() -> async::Task<> {
        try {
            auto engage = api::answered(client_->engage_session(sid));
            co_await engage;
        } catch (const api::ApiError& error) {
            // A delisted instrument is a lasting state, kept as a refusal that blocks trading,
            // while other errors are only reported. The refusal is stored only if this binding is
            // still the open one.
            if (error.code() != u"instrument_delisted") {
                emit message(i18n::t(u"detail.session_failed", {{QStringLiteral("exc"), error.detail()}}));
            } else if (sid_ == sid) {
                delisted_refusal_ = error.detail();
                emit delisting_changed();
            }
        }
    });
}

void StrategySession::reload_detail()
{
    spawn([this] { return refresh(); });
}

// Fetches everything into locals and applies it in one step at the end, so a failure midway leaves
// the shown data untouched.
async::Task<> StrategySession::refresh()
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
    contracts::BindingPositionView view;
    std::optional<QString> failure;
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
        failure = error.detail();
    } catch (const wire::ValidationError& error) {
        failure = QString::fromUtf8(error.what());  // a reply that does not read as the binding
    }
    // Any wait can outlast the load, so this test follows each stage. If load 1 is waiting when
    // load 2 raises load_gen_ to 2, load 1 wakes with gen 1 and leaves silently, without even
    // reporting its failure.
    if (gen != load_gen_ || !active_ || sid_ != sid) {
        co_return;
    }
    if (failure) {
        emit load_failed(i18n::t(u"detail.err_load", {{QStringLiteral("exc"), *failure}}));
        co_return;
    }
    // Asked for once and then kept until forget_data. A failure here does not fail the load.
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
    // Needs the loaded detail, so it cannot start earlier.
    auto get_context = fetch_sign_context(detail);
    SignContext context = co_await get_context;
    if (gen != load_gen_ || !active_ || sid_ != sid) {
        co_return;
    }
    apply_loaded(std::move(detail), std::move(orders), std::move(positions), std::move(view), std::move(context));
}

void StrategySession::apply_loaded(contracts::BindingDetail detail, QList<contracts::OrderView> orders,
                                   QList<contracts::PositionView> positions, contracts::BindingPositionView view,
                                   SignContext context)
{
    // Must run before detail_ is replaced. The flag survives a reload with the same mandate
    // version: 3 to 3 keeps it, 3 to 4 clears it.
    if (!detail_ || detail_->mandate_version != detail.mandate_version) {
        no_mandate_ = false;
    }
    detail_ = std::move(detail);
    apply_sign_context(std::move(context));
    read_only_ = trading::of_detail(*detail_);
    collecting_ = detail_->collecting;
    legs_held_ = {detail_->leg_a, detail_->leg_b};
    // Works out its keys from detail_ and read_only_, so both are already in place.
    watch_balances(true);
    last_orders_ = std::move(orders);
    last_positions_ = std::move(positions);
    last_pair_ = std::move(view);
    // Set before the signal, so that listeners asking online() see the connection as live.
    online_ = true;
    emit detail_loaded();
}

// Takes the same path as a real load, but with no orders, no positions and an empty sign context.
void StrategySession::show_detail(contracts::BindingDetail detail, contracts::BindingPositionView view)
{
    sid_ = detail.id;
    active_ = true;
    apply_loaded(std::move(detail), {}, {}, std::move(view), {});
}

void StrategySession::start_stream()
{
    // Ends the earlier stream first, so no two streams feed apply_frame at once.
    stop_stream();
    if (!sid_) {
        return;
    }
    stream_ = new QObject(this);
    const QUuid sid = *sid_;
    // The stream factory holds its own copies, so each connection it opens uses the same address
    // and token.
    const QString base = api_url_;
    const QString token = api_token_;
    async::spawn(stream_.data(), [this, sid, base, token](async::CancelToken cancel) -> async::Task<> {
        api::BindingSink sink = [this, sid](const api::MergedBinding& frame) {
            // Both ids are checked: the session may have moved to another binding, and a frame may
            // be about a different one.
            if (sid_ == sid && frame.binding_id == sid) {
                apply_frame(frame);
            }
        };
        api::StreamFactory factory = [base, sid, token, sink](async::CancelToken t) {
            return api::strategy_stream(base, sid.toString(QUuid::WithoutBraces), token, sink, t);
        };
        api::ResilientOptions options;
        // The data is kept during a gap. The next applied frame finds online_ false and reports
        // itself as a reconnection.
        options.on_gap = [this] {
            online_ = false;
            emit went_offline();
        };
        try {
            co_await api::resilient_stream(std::move(factory), std::move(options), cancel);
        } catch (const api::SessionRevoked&) {
            // The account's own stream tells the user and restarts; this stream just ends.
        }
    });
}

void StrategySession::stop_stream()
{
    // Deleting the owner ends the task spawned on it. Deleting null does nothing, so this may be
    // called with no stream running.
    delete stream_.data();
    stream_.clear();
}

void StrategySession::deactivate()
{
    // Since active_ is cleared below, a second call sends no second release.
    if (sid_ && client_ && active_) {
        // Released without waiting; the screen may be gone before the answer comes.
        api::CoreApiClient* client = client_;
        const QUuid sid = *sid_;
        // Spawned without an owner and without capturing this, so neither the deletion of tasks_
        // below nor the end of the session touches it.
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
    // A fresh owner is made at once, because spawn silently drops work when there is none and a
    // later load needs one.
    tasks_ = new QObject(this);
    pending_.reset();
    if (hub_sub_) {
        hub_sub_();
        hub_sub_ = nullptr;
    }
    if (hub_) {
        hub_->release({bal_keys_[0], bal_keys_[1]});
    }
    // With the keys emptied, the next watch starts from nothing and does not release these again.
    bal_keys_ = {};
}

void StrategySession::forget_data()
{
    exchanges_.reset();
    last_orders_.clear();
    last_positions_.clear();
    last_pair_.reset();
    // The record of seen blocks goes with the data; otherwise a frame equal to the last one would
    // count as unchanged and leave the emptied lists empty.
    for (api::SeenBlock* seen : {&frame_orders_, &frame_positions_, &frame_view_}) {
        seen->reset();
    }
}

void StrategySession::restart()
{
    if (!active_) {
        return;
    }
    // Cached balances are invalidated before they are requested again below.
    if (hub_) {
        hub_->invalidate();
    }
    if (sid_) {
        start_stream();
    }
    request_balances();
}

void StrategySession::request_balances()
{
    if (hub_) {
        hub_->request({bal_keys_[0], bal_keys_[1]}, true);
    }
}

void StrategySession::apply_frame(const api::MergedBinding& frame)
{
    if (!active_) {
        return;
    }
    // Runs even while the screen is hidden, because read-only legs decide which balances are
    // watched. The rest of the frame waits.
    set_read_only(trading::of_frame(frame.read_only_legs));
    if (is_shown && !is_shown()) {
        pending_ = frame;  // only the latest is kept
        return;
    }
    pending_.reset();
    FrameChange change;
    // Read before online_ is set on the next line; afterwards the reconnection could not be seen.
    change.reconnected = !online_;
    online_ = true;
    // A reconnection counts as a change even with the same value, since the offline label is muted
    // and must regain its colour.
    if (collecting_ != frame.collecting || change.reconnected) {
        collecting_ = frame.collecting;
        change.collecting = true;
    }
    if (frame_orders_.take(frame.orders)) {
        // An absent block empties the list. The position view below differs: when absent, the last
        // one is kept.
        last_orders_ = frame.orders ? *frame.orders : QList<contracts::OrderView>();
        change.orders = true;
    }
    if (frame_positions_.take(frame.positions)) {
        last_positions_ = frame.positions ? *frame.positions : QList<contracts::PositionView>();
        change.positions = true;
    }
    polarity_lock_ = frame.polarity_lock;
    leg_lock_ = frame.leg_lock;
    commission_block_ = frame.commission_block;
    if (frame.position_view && frame_view_.take(frame.position_view)) {
        last_pair_ = *frame.position_view;
        change.position_view = true;
    }
    emit frame_applied(change, frame);
}

void StrategySession::apply_pending()
{
    if (pending_) {
        // Moved out and cleared first, because apply_frame resets pending_ itself, or fills it
        // again if the screen is still hidden.
        const api::MergedBinding frame = std::move(*pending_);
        pending_.reset();
        apply_frame(frame);
    }
}

void StrategySession::set_read_only(const trading::Legs& legs)
{
    if (same_legs(legs, read_only_)) {
        return;
    }
    read_only_ = legs;
    watch_balances(false);
}

// Brings the hub's watches in line with the legs' current keys. A detail load renews both legs,
// while a frame touches only what changed.
void StrategySession::watch_balances(bool detail_load)
{
    if (!hub_ || !active_) {
        return;
    }
    // Until a detail exists the keyless sides cannot be worked out, so the last known ones stay.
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
        // If the keys go from {A, B} to {A, C}, B is released and C watched, while the watch on A
        // is not interrupted.
        for (int leg = 0; leg < 2; ++leg) {
            if (keys[leg] != bal_keys_[leg]) {
                hub_->release({bal_keys_[leg]});
                hub_->watch({keys[leg]});
            }
        }
        bal_keys_ = keys;
    }
    // Sent even when the keys are equal, as the keyless sides may have changed and the tooltips
    // depend on them.
    emit balances_changed();
}

std::optional<contracts::AccountBalance> StrategySession::balance(int leg) const
{
    return hub_ ? hub_->value(bal_keys_[leg]) : std::nullopt;
}

void StrategySession::apply_binding(const contracts::BindingListView& row)
{
    const QStringList held = trading::status_lines({legs_held_[0], legs_held_[1]});
    // Compares the resulting lines rather than the legs, so a row that differs only in other
    // fields causes no repaint.
    if (trading::status_lines({row.leg_a, row.leg_b}) != held) {
        legs_held_ = {row.leg_a, row.leg_b};
        emit delisting_changed();
    }
}

void StrategySession::apply_live_spreads(const QList<contracts::LiveSpreadView>& rows)
{
    // Cleared before the search, so a list without this binding leaves no outdated spread behind.
    live_spread_.reset();
    for (const contracts::LiveSpreadView& row : rows) {
        if (sid_ && row.binding_id == *sid_) {
            live_spread_ = row;
            break;
        }
    }
}

}  // namespace qv::screens::binding
