#pragma once

// The life and data of one open binding, apart from its widgets: the trading session, detail
// loads, the binding stream and what its frames hold, the balance watches of the legs, and the
// binding's sign state and signing. The screen observes it through its signals and paints.
//
// Life: `load` engages the trading session, loads the detail and opens the stream; `deactivate`
// releases the session and stops everything, after which no task touches the object. Detail
// loads carry a generation: only the newest load applies its results. Frames arriving while
// the screen is not shown are parked, only the latest, and applied by `apply_pending`.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/seen_block.h"
#include "qv_term_desktop/runtime/api/ws_merge.h"
#include "qv_term_desktop/runtime/identity/receipts.h"
#include "qv_term_desktop/runtime/signing/sign_state.h"
#include "qv_term_desktop/runtime/trading/balances.h"
#include "qv_term_desktop/runtime/trading/read_only_leg.h"

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace qv::api {
class CoreApiClient;
}
namespace qv::config {
struct DesktopSettings;
}
namespace qv::signing {
class Signer;
}

namespace qv::screens::binding {

// What one applied frame changed, for the screen to repaint only that.
struct FrameChange {
    bool reconnected = false;  // the first frame after a gap (or the first at all)
    bool collecting = false;
    bool orders = false;
    bool positions = false;
    bool position_view = false;
};

class StrategySession : public QObject {
    Q_OBJECT

public:
    StrategySession(api::CoreApiClient* client, const config::DesktopSettings& settings,
                    trading::BalanceHub* balances = nullptr, signing::Signer* signer = nullptr,
                    QObject* parent = nullptr);
    ~StrategySession() override;

    // Whether the screen is shown; frames are parked while it is not. Unset: always shown.
    std::function<bool()> is_shown;

    // --- lifecycle
    void load(const QUuid& binding);
    void reload_detail();
    async::Task<> refresh();
    void deactivate();
    // Forgets the loaded tables, the exchanges and which frame blocks were seen (the refresh
    // button); `restart` then reloads everything while active.
    void forget_data();
    void restart();
    // Runs a task for as long as the session is active.
    void spawn(std::function<async::Task<>()> make);

    // --- input
    void apply_frame(const api::MergedBinding& frame);
    void apply_pending();
    void apply_binding(const contracts::BindingListView& row);
    void apply_live_spreads(const QList<contracts::LiveSpreadView>& rows);
    // Shows a detail as a load would, without a request, a session or a stream.
    void show_detail(contracts::BindingDetail detail, contracts::BindingPositionView view);
    void request_balances();
    // A trade was refused for want of a mandate: the bar offers signing again.
    void mandate_missing();
    // Signs the binding, asking for the passcode over `dialog_parent`; one signing at a time.
    void request_sign(QObject* dialog_parent);

    // --- state
    const std::optional<QUuid>& sid() const { return sid_; }
    const std::optional<contracts::BindingDetail>& detail() const { return detail_; }
    bool active() const { return active_; }
    bool online() const { return online_; }
    bool has_pending_frame() const { return pending_.has_value(); }
    int detail_generation() const { return load_gen_; }
    bool signing() const { return signing_; }
    const std::optional<bool>& collecting() const { return collecting_; }
    const std::array<std::optional<contracts::BindingLeg>, 2>& legs_held() const { return legs_held_; }
    const std::optional<QString>& delisted_refusal() const { return delisted_refusal_; }
    const trading::Legs& read_only() const { return read_only_; }
    const std::optional<QList<contracts::ExchangeView>>& exchanges() const { return exchanges_; }
    const std::optional<contracts::LiveSpreadView>& live_spread() const { return live_spread_; }
    const std::optional<contracts::PolarityLockView>& polarity_lock() const { return polarity_lock_; }
    const std::optional<contracts::LegLockView>& leg_lock() const { return leg_lock_; }
    bool commission_block() const { return commission_block_; }
    const QList<contracts::OrderView>& orders() const { return last_orders_; }
    const QList<contracts::PositionView>& positions() const { return last_positions_; }
    const std::optional<contracts::BindingPositionView>& position_view() const { return last_pair_; }
    // The balance of a leg's account, and the names of a leg without a connection.
    std::optional<contracts::AccountBalance> balance(int leg) const;
    const std::optional<QString>& keyless(int leg) const { return bal_keyless_[leg]; }
    // The state the sign bar shows: none while the binding cannot be signed here.
    std::optional<signing::SignState> sign_state() const;

signals:
    void message(const QString& text);
    void load_failed(const QString& text);
    // A load applied its detail, tables, position view and sign context.
    void detail_loaded();
    void frame_applied(const FrameChange& change, const api::MergedBinding& frame);
    void went_offline();
    void delisting_changed();
    void balances_changed();
    void sign_state_changed();
    void sign_busy(bool busy);
    void connections_needed(const QString& note);

private:
    struct SignContext {
        std::optional<signing::Accounts> accounts;
        std::optional<identity::ReceiptKeys> trust;
        std::optional<QString> failure;
    };

    void engage_session();
    void start_stream();
    void stop_stream();
    void set_read_only(const trading::Legs& legs);
    void watch_balances(bool detail_load);
    void apply_loaded(contracts::BindingDetail detail, QList<contracts::OrderView> orders,
                      QList<contracts::PositionView> positions, contracts::BindingPositionView view,
                      SignContext context);
    async::Task<SignContext> fetch_sign_context(contracts::BindingDetail detail);
    void apply_sign_context(SignContext context);
    async::Task<> sign();

    api::CoreApiClient* client_;
    QString api_url_;
    QString api_token_;
    std::unique_ptr<trading::BalanceHub> own_hub_;
    trading::BalanceHub* hub_;
    process::Listeners::Unsubscribe hub_sub_;
    signing::Signer* signer_ = nullptr;

    std::optional<QUuid> sid_;
    std::optional<contracts::BindingDetail> detail_;
    std::array<std::optional<contracts::BindingLeg>, 2> legs_held_;
    std::optional<QString> delisted_refusal_;
    std::optional<contracts::PolarityLockView> polarity_lock_;
    std::optional<contracts::LegLockView> leg_lock_;
    bool commission_block_ = false;
    trading::Legs read_only_;
    std::optional<QList<contracts::ExchangeView>> exchanges_;
    std::optional<bool> collecting_;  // none until the binding's data has arrived
    std::optional<contracts::LiveSpreadView> live_spread_;
    QList<contracts::OrderView> last_orders_;
    QList<contracts::PositionView> last_positions_;
    std::optional<contracts::BindingPositionView> last_pair_;
    std::array<std::optional<trading::BalanceKey>, 2> bal_keys_;
    std::array<std::optional<QString>, 2> bal_keyless_;
    std::optional<QList<contracts::AccountView>> leg_accounts_;
    std::optional<signing::Accounts> sign_accounts_;
    std::optional<identity::ReceiptKeys> sign_trust_;
    bool no_mandate_ = false;
    bool signing_ = false;
    QPointer<QObject> dialog_parent_;
    std::optional<api::MergedBinding> pending_;
    // The blocks of the last applied frame, to tell an unchanged block from a new one.
    api::SeenBlock frame_orders_;
    api::SeenBlock frame_positions_;
    api::SeenBlock frame_view_;
    int load_gen_ = 0;
    bool active_ = false;
    bool online_ = false;  // the binding's data is live: loaded, and its stream has no gap
    QPointer<QObject> tasks_;
    QPointer<QObject> stream_;
};

}  // namespace qv::screens::binding
