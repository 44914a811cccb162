#pragma once

// The purchase dialog: buys or extends the subscription with a crypto invoice, or pays a plan
// period at once from the referral balance. Its owner watches the invoices it creates and, after
// a balance payment, announces the subscription.

#include "qv_term_desktop/screens/payments/wizard.h"

#include <QList>
#include <QPair>
#include <QPointer>

#include <functional>

namespace qv::screens::payments {

// What one balance payment was sent for; the payment keeps its request id while the last send
// of the same operation got no answer, so a lost reply is never paid twice.
struct PayAttempt {
    std::int64_t plan_id = 0;
    std::int64_t period_id = 0;
    QString request_id;
    bool unanswered = false;
};

// The request id for paying that plan period: the earlier one while its send got no answer and
// the operation is the same, else a new one.
QString pay_request_id(const std::optional<PayAttempt>& last, std::int64_t plan_id, std::int64_t period_id,
                       const std::function<QString()>& make_id);

class PurchaseDialog : public InvoiceWizard {
    Q_OBJECT

public:
    PurchaseDialog(QString base_url, QString token, rules::AccountMeta meta, QWidget* parent, InvoiceFn on_invoice,
                   std::function<void()> on_paid, const QString& method_code = {}, QString plan_code = {});

    void choose_method(const rules::PaymentMethod& method);
    const std::optional<rules::PaymentMethod>& method() const { return method_; }
    const QList<QPair<Card*, rules::PaymentMethod>>& method_cards() const { return method_cards_; }
    bool balance_mode() const { return balance_mode_; }
    QString wallet_currency() const;
    const std::optional<PayAttempt>& last_attempt() const { return last_attempt_; }
    QLabel* confirm_text() const { return confirm_text_; }
    QLabel* balance_line() const { return balance_line_; }
    QLabel* confirm_error() const { return confirm_error_; }

protected:
    QList<QPair<QString, QWidget*>> _extra_pages() override;
    QStringList _steps_now() const override;
    QStringList _steps_with_pay() const override;
    QString _next_text(const QString& step) const override;
    bool _can_advance(const QString& step) const override;
    std::optional<rules::Plan> _initial_plan() const override;
    bool _advance_from(const QString& step) override;
    void _enter_step(const QString& step) override;
    void _apply_extra_meta() override;
    void _plan_chosen() override;

private:
    void decide_methods();
    bool card_locked(const rules::PaymentMethod& method) const;
    async::Task<> pay();

    std::optional<rules::PaymentMethod> method_;
    QList<QPair<Card*, rules::PaymentMethod>> method_cards_;
    std::function<void()> on_paid_;
    bool balance_mode_ = false;
    QString wanted_plan_;
    std::optional<PayAttempt> last_attempt_;
    QWidget* method_page_ = nullptr;
    QLabel* confirm_text_ = nullptr;
    QLabel* balance_line_ = nullptr;
    QLabel* confirm_error_ = nullptr;
};

// The one purchase dialog: raised when open (the new arguments are ignored), else built, shown
// and deleted when closed.
PurchaseDialog* open_purchase(const QString& base_url, const QString& token, const rules::AccountMeta& meta,
                              QWidget* parent, InvoiceFn on_invoice, std::function<void()> on_paid,
                              const QString& method_code = {}, const QString& plan_code = {});
// The open purchase dialog, or null.
PurchaseDialog* open_purchase_dialog();

}  // namespace qv::screens::payments
