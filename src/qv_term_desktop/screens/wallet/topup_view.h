#pragma once

// The commission top-up: the user picks a currency, a network and an amount, the wallet service
// makes a top-up invoice, and the dialog shows its amount, address, QR code and time left. On
// opening it resumes an unpaid top-up invoice instead. Its owner watches the invoices it makes.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/account/wallet_client.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"
#include "qv_term_desktop/screens/account/pay_page.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace qv::dialogs {
class Stepper;
}

namespace qv::screens::wallet {

namespace rules = ::qv::account;

inline constexpr int CARD_W = 620;

using TopupInvoiceFn = std::function<void(const rules::TopupInvoice&)>;

// The options' upper limit, or none when they set no positive one: such options bound the amount
// from below only.
std::optional<wire::Decimal> upper_limit(const rules::TopupOptions& options);
// Whether the amount is within the options' limits (both limits allowed).
bool amount_allowed(const wire::Decimal& amount, const rules::TopupOptions& options);
// The range line under the amount, and the error of an amount outside it.
QString range_text(const rules::TopupOptions& options);
QString amount_error(const rules::TopupOptions& options);

class TopupDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    TopupDialog(QString base_url, QString token, QWidget* parent, TopupInvoiceFn on_invoice);
    ~TopupDialog() override;

    void next();
    void back();
    void choose_currency(const QString& code);
    void choose_network(const rules::TopupNetwork& network);
    // Shows the invoice on the pay page (after a create, and on resume).
    void show_invoice(const rules::TopupInvoice& invoice);
    // Fills the set-up page from the options, as the load does.
    void apply_options(rules::TopupOptions options);

    const std::optional<rules::TopupOptions>& options() const { return options_; }
    const std::optional<rules::TopupInvoice>& invoice() const { return invoice_; }
    const QString& currency() const { return currency_; }
    const std::optional<rules::TopupNetwork>& network() const { return network_; }
    bool busy() const { return busy_; }
    int page_index() const;

    QComboBox* method_combo() const { return method_; }
    QComboBox* amount_combo() const { return amount_; }
    QLabel* amount_caption() const { return amount_caption_; }
    QLabel* range_line() const { return range_; }
    QLabel* error_line() const { return error_; }
    const QList<QPair<QPushButton*, QString>>& currency_chips() const { return currency_chips_; }
    const QList<QPair<QPushButton*, rules::TopupNetwork>>& network_chips() const { return network_chips_; }
    QPushButton* next_button() const { return footer_.next; }
    QPushButton* back_button() const { return footer_.back; }
    QPushButton* support_button() const { return footer_.support; }
    QLabel* sum() const { return pay_.facts[0]; }
    QLabel* pay_currency() const { return pay_.facts[1]; }
    QLabel* pay_network() const { return pay_.facts[2]; }
    QLabel* pay_method() const { return pay_.facts[3]; }
    QLabel* countdown() const { return pay_.countdown; }
    QLabel* qr() const { return pay_.qr; }
    account::AddressBox* address_box() const { return pay_.address; }
    const QTimer& countdown_timer() const { return timer_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_setup_page();
    QWidget* build_pay_page();
    QWidget* build_footer();
    void schedule_load();
    async::Task<> load();
    void apply_loaded_options();
    void rebuild_currency_chips();
    void rebuild_network_chips();
    void refresh_amount_caption();
    void go_to(int page);
    void show_error(const QString& text);
    async::Task<> create(wire::Decimal amount, rules::TopupNetwork network);
    void refresh_countdown();
    rules::WalletApiOptions client_options() const;

    QString base_url_;
    QString token_;
    TopupInvoiceFn on_invoice_;
    std::optional<rules::TopupOptions> options_;
    std::optional<rules::TopupInvoice> invoice_;
    QString currency_;
    std::optional<rules::TopupNetwork> network_;
    bool busy_ = false;
    bool loading_ = false;
    QTimer timer_;

    std::unique_ptr<dialogs::Stepper> stepper_;
    QStackedWidget* stack_ = nullptr;
    QComboBox* method_ = nullptr;
    QHBoxLayout* currency_row_ = nullptr;
    QList<QPair<QPushButton*, QString>> currency_chips_;
    QLabel* amount_caption_ = nullptr;
    QComboBox* amount_ = nullptr;
    QLabel* range_ = nullptr;
    QGridLayout* network_grid_ = nullptr;
    QList<QPair<QPushButton*, rules::TopupNetwork>> network_chips_;
    QLabel* error_ = nullptr;
    account::PayPage pay_;
    account::DialogFooter footer_;
};

// The one top-up dialog: raised when open, else built, shown and deleted when closed.
TopupDialog* open_topup(const QString& base_url, const QString& token, QWidget* parent, TopupInvoiceFn on_invoice);
TopupDialog* open_topup_dialog();

}  // namespace qv::screens::wallet
