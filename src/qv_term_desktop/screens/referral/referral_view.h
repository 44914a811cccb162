#pragma once

// The referral balance dialog: the referral wallet (balance, amount awaiting accrual, running
// totals), three action cards (withdraw to a USDT wallet on Solana, top up the commission
// balance, pay for a subscription) and the list of withdrawal requests. It guides a withdrawal
// through address, amount, confirmation and a one-time code, and a transfer through amount and
// confirmation. Exists at most once; open_referral raises the open one.
//
// Every request is tagged with the flow and the page visit it was asked on: an answer that
// arrives after the user left that page changes nothing on screen. Money requests keep their
// idempotency id after a failure without an answer, also over a return home, so pressing again
// repeats the same operation.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/security_records.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableWidget;
class QHBoxLayout;
class QWidget;

namespace qv::screens::common {
class Countdown;
}
namespace qv::api {
class ApiError;
}
namespace qv::account {
class SecurityRefused;
}
namespace qv::account {
class AccountApiError;
}
namespace qv::screens::account {
class Card;
}

namespace qv::screens::referral {

inline const QString PAGE_HOME = QStringLiteral("home");
inline const QString PAGE_ADDRESS = QStringLiteral("address");
inline const QString PAGE_AMOUNT = QStringLiteral("amount");
inline const QString PAGE_CONFIRM = QStringLiteral("confirm");
inline const QString PAGE_CODE = QStringLiteral("code");
inline const QString PAGE_DONE = QStringLiteral("done");

inline const QString FLOW_WITHDRAW = QStringLiteral("withdraw");
inline const QString FLOW_TRANSFER = QStringLiteral("transfer");
inline const QString ACTION_PAY = QStringLiteral("pay");

inline const QString PURPOSE_WITHDRAWAL = QStringLiteral("withdrawal");

inline constexpr int REFERRAL_W = 640;
inline constexpr int TABLE_ROWS = 4;
inline constexpr int DETAILS_FLOOR = 180;
inline constexpr int SCREEN_GAP = 40;
inline const QString ADDRESS_PATTERN = QStringLiteral(R"(\s*[0-9A-Za-z]{0,64}\s*)");

struct ReferralArgs {
    QString base_url;
    QString token;
    qv::account::AccountMeta meta;
    QWidget* parent = nullptr;
    // After every completed withdrawal or transfer, also once the dialog is gone.
    std::function<void()> on_changed;
    // The open pay card was chosen; the dialog then closes.
    std::function<void()> on_pay;
};

class ReferralDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit ReferralDialog(ReferralArgs args);
    ~ReferralDialog() override;

    const QString& page() const { return page_; }
    const QString& flow() const { return flow_; }
    const QString& request_id() const { return request_id_; }
    bool busy() const { return busy_; }
    bool code_dead() const { return code_dead_; }
    const std::optional<qv::account::ReferralInfo>& info() const { return info_; }
    account::Card* action_card(const QString& key) const { return cards_.value(key); }
    QString action_note(const QString& key) const;
    // Shows a referral state as if it had been loaded.
    void show_info(const qv::account::ReferralInfo& info);
    // Shows a granted code challenge, or an accepted withdrawal, as if it had just come.
    void show_challenge(const qv::account::Challenge& challenge);
    void show_done(const qv::account::WithdrawalCreated& created);

    // The controls, for the hosting code and the tests.
    QPushButton* next_button() const { return next_; }
    QPushButton* back_button() const { return back_; }
    QLineEdit* address_field() const { return address_; }
    QLineEdit* amount_field() const { return amount_; }
    QLineEdit* code_field() const { return code_; }
    QPushButton* resend_link() const { return resend_; }
    QLabel* balance_label() const { return balance_; }
    QLabel* pending_label() const { return pending_; }
    QLabel* status_label() const { return status_; }
    QLabel* code_prompt() const { return code_prompt_; }
    QLabel* amount_hint() const { return amount_hint_; }
    QLabel* amount_caption() const { return amount_caption_; }
    QList<QPushButton*> preset_chips() const { return chips_; }
    // The error line of a page (address, amount, confirm or code).
    QLabel* error_line(const QString& page) const { return errors_.value(page); }
    // The value labels of the confirm page's facts, in order.
    QList<QLabel*> confirm_values() const { return fact_values_; }
    QLabel* done_order() const { return done_order_; }
    QTableWidget* requests_table() const { return table_; }
    QWidget* requests_box() const { return requests_box_; }

    // Starts a load unless one is in flight.
    void load();
    // What "Next" (or Enter in a field) does on the current page.
    void advance();
    void go_back();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What an answer needs to know to tell whether the user is still where it was asked.
    struct Tag {
        QString flow;
        QString page;
        std::uint64_t visit = 0;
    };

    void build_home(QWidget* pane);
    void build_address(QWidget* pane);
    void build_amount(QWidget* pane);
    void build_confirm(QWidget* pane);
    void build_code(QWidget* pane);
    void build_done(QWidget* pane);
    QLabel* add_error(QWidget* pane, const QString& page);

    void show_page(const QString& page);
    void go_home();
    void sync_buttons();
    void sync_code_page();
    void schedule_fit();
    void fit();
    void refresh_cards();
    void fill_table();
    void fit_table();
    void copy_details(int row, int column);

    void start_withdraw();
    void start_transfer();
    void choose_pay();
    void accept_address();
    void enter_amount();
    void accept_amount();
    void enter_confirm();
    void ask_code();
    void resend();
    void send_withdrawal();
    void send_transfer();
    // The answer to a code request (or its resending), if the user is still where it was asked.
    void code_answered(const Tag& asked, const std::optional<qv::account::Challenge>& answer,
                       const qv::account::SecurityRefused* refused, const api::ApiError* failure, bool resending);
    // A money request came back: busy ends and a request without an answer keeps its id. False
    // when the user has left the page it was asked on (a made request then reloads the balances).
    bool money_answered(const Tag& asked, const QString& id, bool made, bool unanswered);
    // A money request refused or unanswered: a mismatched id is renewed, any other refusal drops it.
    void money_failed(const qv::account::AccountApiError* refused, const api::ApiError* failure, const QString& page);
    void show_error(const QString& page, const QString& text);
    QString error_page() const;

    Tag tag() const { return {flow_, page_, visit_}; }
    bool current(const Tag& tag) const { return tag.visit == visit_; }
    void grant(const qv::account::Challenge& challenge, bool fresh);
    void set_prompt();
    void kill_code();
    void drop_challenge();
    QStringList flow_steps() const;
    QString currency() const;

    ReferralArgs args_;
    std::optional<qv::account::ReferralInfo> info_;
    QString flow_;
    QString page_ = PAGE_HOME;
    std::uint64_t visit_ = 0;
    QString address_text_;
    std::optional<Decimal> amount_value_;
    QString request_id_;
    // A money request failed without an answer: its id is kept until a definite answer.
    bool unanswered_ = false;
    std::optional<qv::account::Challenge> challenge_;
    bool code_dead_ = false;
    bool busy_ = false;
    bool loading_ = false;
    bool loaded_once_ = false;
    bool fit_pending_ = false;
    int details_floor_ = DETAILS_FLOOR;

    QWidget* stepper_box_ = nullptr;
    QHBoxLayout* stepper_row_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QHash<QString, QWidget*> page_panes_;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;

    QLabel* balance_ = nullptr;
    QLabel* pending_ = nullptr;
    QList<QLabel*> totals_;
    QHash<QString, account::Card*> cards_;
    QHash<QString, QLabel*> card_notes_;
    QLabel* status_ = nullptr;
    QWidget* requests_box_ = nullptr;
    QTableWidget* table_ = nullptr;

    QLineEdit* address_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QLabel* amount_caption_ = nullptr;
    QWidget* chip_row_ = nullptr;
    QList<QPushButton*> chips_;
    QLabel* amount_hint_ = nullptr;
    QList<QLabel*> fact_captions_;
    QList<QLabel*> fact_values_;
    QLabel* confirm_warning_ = nullptr;
    QLabel* confirm_note_ = nullptr;
    QLabel* code_prompt_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* resend_ = nullptr;
    common::Countdown* countdown_ = nullptr;
    QLabel* done_order_ = nullptr;
    QLabel* done_note_ = nullptr;
    QHash<QString, QLabel*> errors_;
};

ReferralDialog* open_referral(ReferralArgs args);
// The open referral dialog, or null.
ReferralDialog* open_referral_dialog();

}  // namespace qv::screens::referral
