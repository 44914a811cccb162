#pragma once

// The invoice wizard: the dialog through which a subscription or a gift is bought with a crypto
// invoice. Its pages choose the plan and period, the currency, network and promo code, and show
// the invoice to pay; a subclass adds pages of its own and decides through the hooks below. It
// hands every invoice it creates to its owner, which watches it; the wizard never learns of the
// payment and never cancels an invoice.
//
// Set-up comes in two phases, because a constructor cannot reach a subclass's overrides: the
// subclass sets its own fields in its constructor and then calls `build()`, which lays out the
// pages and applies the meta through the hooks.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/screens/account/pay_page.h"
#include "qv_term_desktop/screens/payments/cards.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace qv::dialogs {
class Stepper;
}

namespace qv::screens::payments {

inline constexpr int CARD_W = 820;
inline constexpr int SCREEN_GAP = 40;
inline const QString PROMO_PATTERN = QStringLiteral("^[A-Za-z0-9_-]{0,32}$");

using InvoiceFn = std::function<void(const rules::AccountInvoice&)>;

// What a create request carries beside the plan, period and network.
struct CreateKwargs {
    QString purpose;
    std::optional<QString> gift_mode;
    std::optional<QString> recipient_uid;
};

class InvoiceWizard : public chrome::ChromeDialog {
    Q_OBJECT

public:
    InvoiceWizard(QString base_url, QString token, rules::AccountMeta meta, const QString& title, QWidget* parent,
                  InvoiceFn on_invoice, QString purpose = QStringLiteral("subscription"));
    ~InvoiceWizard() override;

    // ---- what the user does ----
    void next();
    void back();
    void choose_plan(const std::optional<rules::Plan>& plan);
    void choose_period(const std::optional<rules::PeriodTile>& period);
    void choose_currency(const QString& code);
    void choose_network(const rules::AccountNetwork& network);
    void apply_promo();
    void replace();
    void support();
    // Shows the invoice on the pay page (after a create without a promo code, and on resume).
    void show_invoice(const rules::AccountInvoice& invoice);

    // ---- state ----
    const QString& purpose() const { return purpose_; }
    const rules::AccountMeta& meta() const { return meta_; }
    const std::optional<rules::Plan>& plan() const { return plan_; }
    const std::optional<rules::PeriodTile>& period() const { return period_; }
    const QString& currency() const { return currency_; }
    const std::optional<rules::AccountNetwork>& network() const { return network_; }
    const std::optional<rules::AccountInvoice>& invoice() const { return invoice_; }
    const QStringList& steps() const { return steps_; }
    const QString& step() const { return step_; }
    bool busy() const { return busy_; }

    // ---- widgets ----
    QPushButton* next_button() const { return footer_.next; }
    QPushButton* back_button() const { return footer_.back; }
    QPushButton* support_button() const { return footer_.support; }
    QWidget* page(const QString& step) const;
    const QList<PlanCard*>& plan_cards() const { return plan_cards_; }
    const QList<PeriodTile*>& tiles() const { return tiles_; }
    const QList<QPair<QPushButton*, QString>>& currency_chips() const { return currency_chips_; }
    const QList<QPair<QPushButton*, rules::AccountNetwork>>& network_chips() const { return network_chips_; }
    QLabel* plan_error() const { return plan_error_; }
    QWidget* current_row() const { return current_row_; }
    QLabel* setup_amount() const { return setup_amount_; }
    QLabel* setup_error() const { return setup_error_; }
    QPushButton* replace_button() const { return replace_; }
    QLineEdit* promo_edit() const { return promo_edit_; }
    QPushButton* promo_button() const { return promo_apply_; }
    QLabel* promo_result() const { return promo_result_; }
    QLabel* pay_amount() const { return pay_.facts[0]; }
    QLabel* pay_plan() const { return pay_.facts[1]; }
    QLabel* pay_currency() const { return pay_.facts[2]; }
    QLabel* pay_network() const { return pay_.facts[3]; }
    QLabel* countdown() const { return pay_.countdown; }
    QLabel* qr() const { return pay_.qr; }
    account::AddressBox* address_box() const { return pay_.address; }
    QLabel* notice() const { return pay_.notice; }
    const QTimer& countdown_timer() const { return timer_; }
    // The stepper's step names, in order, and the index it marks.
    QStringList header_names() const;

    // The text of the pay page's amount: the final amount after the struck-through base amount
    // when a discount was given.
    static QString amount_html(const rules::AccountInvoice& invoice, const QString& code, const QString& faint);

protected:
    // The second phase of set-up; a subclass calls it at the end of its constructor.
    void build();

    virtual QList<QPair<QString, QWidget*>> _extra_pages() { return {}; }
    virtual void _build_tail(QVBoxLayout* /*layout*/) {}
    virtual QStringList _steps_now() const;
    virtual CreateKwargs _create_kwargs() const { return {purpose_, std::nullopt, std::nullopt}; }
    virtual bool _can_advance(const QString& step) const;
    virtual bool _advance_from(const QString& /*step*/) { return false; }
    virtual void _enter_step(const QString& /*step*/) {}
    virtual QString _next_text(const QString& step) const;
    virtual void _apply_extra_meta() {}
    virtual bool _shows_current_plan() const { return true; }
    virtual std::optional<rules::Plan> _initial_plan() const;
    virtual QString _notice_key() const { return QStringLiteral("account.pay.notice"); }
    virtual bool _accepts_invoice(const rules::AccountInvoice& invoice) const { return invoice.purpose == purpose_; }
    virtual QStringList _steps_with_pay() const { return _steps_now(); }
    virtual async::Task<> _load();
    // Called after every choice of a plan (also the first).
    virtual void _plan_chosen() {}

    void showEvent(QShowEvent* event) override;

    // Shared with the subclasses.
    void set_steps(const QStringList& steps);
    void go_to(const QString& step);
    void refresh_next();
    // Marks the start of a create, promo or pay request (busy, Next and Apply disabled)...
    void begin_request();
    // ...and its end (busy cleared, Next by the step's rule, Apply enabled).
    void end_request();
    rules::AccountApiOptions client_options() const;
    async::Task<> resume_load();

private:
    struct HeldPromo {
        std::int64_t plan_id = 0;
        std::int64_t period_id = 0;
        std::int64_t chain_asset_id = 0;
        rules::AccountInvoice invoice;
    };

    QWidget* build_plan_page();
    QWidget* build_setup_page();
    QWidget* build_pay_page();
    QWidget* build_footer();
    void apply_meta();
    void rebuild_header();
    void rebuild_tiles();
    void rebuild_currency_chips();
    void rebuild_network_chips();
    void show_setup_amount();
    void refresh_countdown();
    void schedule_load();
    void start_create(bool confirm_replace, const QString& promo);
    async::Task<> create(bool confirm_replace, QString promo);
    void refusal(const rules::AccountApiError& error, const QString& promo);
    bool holds_promo_for_choice() const;

    QString purpose_;
    QString base_url_;
    QString token_;
    rules::AccountMeta meta_;
    InvoiceFn on_invoice_;
    std::optional<rules::Plan> plan_;
    std::optional<rules::PeriodTile> period_;
    QString currency_;
    std::optional<rules::AccountNetwork> network_;
    std::optional<rules::AccountInvoice> invoice_;
    std::optional<HeldPromo> held_promo_;
    QStringList steps_;
    QString step_ = QStringLiteral("plan");
    bool busy_ = false;
    QString pending_promo_;
    bool loading_ = false;
    QTimer timer_;

    QVBoxLayout* layout_ = nullptr;
    QWidget* header_ = nullptr;
    std::unique_ptr<dialogs::Stepper> stepper_;
    QStackedWidget* stack_ = nullptr;
    std::map<QString, QWidget*> pages_;
    QWidget* current_row_ = nullptr;
    QGridLayout* tiles_grid_ = nullptr;
    QList<PeriodTile*> tiles_;
    QList<PlanCard*> plan_cards_;
    QHBoxLayout* plan_row_ = nullptr;
    QLabel* plan_error_ = nullptr;
    QLabel* setup_amount_ = nullptr;
    QHBoxLayout* currency_row_ = nullptr;
    QList<QPair<QPushButton*, QString>> currency_chips_;
    QGridLayout* network_grid_ = nullptr;
    QList<QPair<QPushButton*, rules::AccountNetwork>> network_chips_;
    QLineEdit* promo_edit_ = nullptr;
    QPushButton* promo_apply_ = nullptr;
    QLabel* promo_result_ = nullptr;
    QLabel* setup_error_ = nullptr;
    QPushButton* replace_ = nullptr;
    account::PayPage pay_;
    account::DialogFooter footer_;
};

}  // namespace qv::screens::payments
