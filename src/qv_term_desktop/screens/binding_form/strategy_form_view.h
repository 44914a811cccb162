#pragma once

// The screen that creates a binding or edits one: the pair-code block, the name, the two leg
// boxes with the swap between them, the lot grid, and Save, Back and Clear fields. The legs are
// kept consistent (spot only on leg B, never spot against spot, never one market of one exchange
// twice); a check asks the service to resolve a leg's ticker and fills in what the lot grid
// needs; saving creates or updates the binding and has it signed by this computer when a mandate
// is needed. Every service call is a coroutine on the GUI thread.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/screens/binding_form/binding_form_state.h"
#include "qv_term_desktop/screens/binding_form/leg_lists.h"
#include "qv_term_desktop/screens/common/hosted.h"

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace qv::trading {
struct CodeLeg;
}
namespace qv::api {
class CoreApiClient;
}
namespace qv::signing {
class Signer;
}
namespace qv::widgets {
class IconButton;
}

namespace qv::screens::binding_form {

class LegBox;
class LotGridView;

class StrategyFormView : public common::FormScreen {
    Q_OBJECT

public:
    // Without a signer (static-token mode) the form never signs.
    StrategyFormView(api::CoreApiClient& api, signing::Signer* signer, QWidget* parent = nullptr);
    ~StrategyFormView() override;

    async::Task<> open_create() override;
    async::Task<> open_create_with_code(QString code) override;
    async::Task<> load_for_edit(contracts::BindingDetail detail) override;
    // The shell calls this whenever the preferences change.
    void reapply_default_lots() override;

    // Loads the exchanges, connections and instruments.
    async::Task<> refresh();
    // The second half of refresh: the lists refilled from reference data already loaded.
    void apply_reference(QList<contracts::ExchangeView> exchanges, QList<contracts::AccountView> accounts,
                         QList<contracts::InstrumentView> instruments);
    async::Task<> check_ticker(Leg leg);
    async::Task<> fill_from_code();
    async::Task<> swap_legs();
    async::Task<> save();

    // For the tests and the gallery.
    LegBox* leg_box(Leg leg) const { return legs_[index(leg)]; }
    LotGridView* lot_grid() const { return grid_; }
    QLabel* header() const { return header_; }
    QLabel* status_line() const { return status_; }
    QLineEdit* code_field() const { return code_field_; }
    QLabel* code_status() const { return code_status_; }
    QWidget* code_block() const { return code_block_; }
    QLineEdit* name_field() const { return name_; }
    QLabel* hedge_warning() const { return hedge_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* clear_button() const { return clear_; }
    widgets::IconButton* swap_button() const { return swap_; }
    std::optional<QUuid> resolved(Leg leg) const { return state(leg).resolved; }
    bool edit_mode() const { return edit_id_.has_value(); }
    bool saving() const { return saving_; }

private:
    // What a leg knows besides its widgets.
    struct LegState {
        std::optional<QUuid> resolved;
        std::optional<Decimal> last_price;
        std::optional<Decimal> step;
        Decimal multiplier = Decimal(1);
        std::optional<contracts::InstrumentView> instrument;
        bool api_closed = false;
        QString hedge_warning;
        // A loaded leverage with decimals goes back unchanged until the user edits the field.
        std::optional<Decimal> loaded_leverage;
    };
    // A leg's inputs as the swap carries them over.
    struct LegInputs {
        std::optional<QString> exchange;
        std::optional<QUuid> account;
        QString market;
        std::optional<QString> settle;
        QString ticker;
        Decimal leverage;
        QVariant margin;
        Decimal min_order;
        bool resolved = false;
    };

    static int index(Leg leg) { return leg == Leg::a ? 0 : 1; }
    LegState& state(Leg leg) { return legs_state_[index(leg)]; }
    const LegState& state(Leg leg) const { return legs_state_[index(leg)]; }

    void build_layout();
    void wire_leg(Leg leg);
    void start(std::function<async::Task<>()> factory);
    void set_status(const QString& text);
    // A refusal or failure: the status line in the loss colour.
    void set_error(const QString& text);

    // Lists.
    void fill_exchanges(Leg leg, const QList<contracts::ExchangeView>& exchanges);
    void fill_accounts(Leg leg);
    void fill_markets(Leg leg);
    void follow_leg_a();
    // Handlers.
    void exchange_changed(Leg leg);
    void market_changed(Leg leg);
    void ticker_typed(Leg leg);
    void refresh_read_only(Leg leg);
    void clear_check(Leg leg);
    void notify_grid(Leg leg);
    void refresh_units();
    void refresh_hedge();
    void apply_market_access();
    void apply_swap_state();
    void apply_mode_locks();
    bool swap_allowed() const;
    // Selects the exchange when the list has it; otherwise clears the choice or, without
    // `clear_missing`, leaves it.
    void select_exchange(Leg leg, const std::optional<QString>& code, bool run_handler, bool clear_missing = true);
    void select_account(Leg leg, const std::optional<QUuid>& id);

    // Opening.
    void apply_state(const FormState& form);
    void apply_leg(Leg leg, const std::optional<QUuid>& instrument_id, const std::optional<QUuid>& account_id,
                   const std::optional<Decimal>& leverage, const std::optional<contracts::MarginMode>& margin,
                   const Decimal& min_order);
    void clear_form();
    void reset_leg(Leg leg);
    // A pair-code leg; the failure text, or none when applied.
    std::optional<QString> apply_code_leg(Leg leg, const qv::trading::CodeLeg& code);
    void put_inputs(Leg leg, const LegInputs& inputs);
    LegInputs inputs(Leg leg) const;
    async::Task<> load_readiness(QUuid id);

    // Saving.
    FormState collect() const;
    async::Task<std::optional<contracts::BindingDetail>> create(contracts::BindingConfigInput input, QString& note);
    async::Task<std::optional<contracts::BindingDetail>> update(contracts::BindingConfigInput input, QString& note);
    async::Task<> offer_duplicate(QUuid existing, QString status, QString text);
    void set_saving(bool saving);

    api::CoreApiClient& api_;
    signing::Signer* signer_;

    QLabel* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* code_block_ = nullptr;
    QLineEdit* code_field_ = nullptr;
    QPushButton* fill_ = nullptr;
    QLabel* code_status_ = nullptr;
    QLineEdit* name_ = nullptr;
    std::array<LegBox*, 2> legs_{};
    widgets::IconButton* swap_ = nullptr;
    LotGridView* grid_ = nullptr;
    QLabel* hedge_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* status_ = nullptr;

    QList<contracts::ExchangeView> exchanges_;
    QList<contracts::ExchangeView> offered_;
    QList<contracts::AccountView> accounts_;
    QList<contracts::InstrumentView> instruments_;
    std::array<LegState, 2> legs_state_{};
    std::optional<QUuid> edit_id_;
    std::optional<contracts::BindingDetail> loaded_;
    std::optional<QString> pending_no_owner_;
    bool refilling_ = false;
    bool program_text_ = false;
    bool saving_ = false;
    bool tradable_ = true;
    bool frozen_ = false;
};

}  // namespace qv::screens::binding_form
