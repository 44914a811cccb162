#pragma once

// The sidebar's profile panel of a signed-in account: who is signed in with the account menu,
// the plan and its end, the UID, the commission balance and fee, the account buttons, the
// referral block and the channel links. Its values come from the account hub; it tells the owner
// when the account's plan changes.

#include "qv_term_desktop/runtime/account/account_hub.h"
#include "qv_term_desktop/runtime/account/invoice_watcher.h"

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qv::widgets {
class IconButton;
}

namespace qv::screens::main_window {

// A signed-in account as the panel shows it.
struct ProfileAccount {
    std::int64_t profile_id = 0;
    QString uid;
    QString display_name;  // first and last name, else the UID
};

// The signed-in accounts as the panel needs them.
class ProfileSession {
public:
    virtual ~ProfileSession() = default;
    virtual std::optional<ProfileAccount> active() const = 0;
    // Every stored account in the store's order.
    virtual QList<ProfileAccount> sessions() const = 0;
    virtual QString active_token() const = 0;
    // The active account's name as the panel writes it ("—" without one).
    virtual QString name_text() const = 0;
    // Reads the profile again; the new name text when it changed.
    virtual async::Task<std::optional<QString>> refresh_name() = 0;
    virtual QString bot_referral_link() const = 0;
    virtual QString site_referral_link() const = 0;
};

// The name of the account with its menu; a press anywhere on it opens the menu.
class NameRow : public QFrame {
    Q_OBJECT

public:
    explicit NameRow(QWidget* parent = nullptr);
    void set_text(const QString& text);
    QString text() const { return full_; }
    QLabel* label() const { return label_; }
    void set_menu(QMenu* menu);
    QMenu* menu() const { return menu_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void elide();
    void paint_chevron(bool open);

    QLabel* label_;
    QLabel* chevron_;
    QString full_;
    QPointer<QMenu> menu_;
};

// A link in two lines; a click copies the whole link.
class LinkLines : public QFrame {
    Q_OBJECT

public:
    explicit LinkLines(QWidget* parent = nullptr);
    void set_link(const QString& link);
    const QString& link() const { return link_; }
    QPair<QString, QString> lines() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString link_;
    QLabel* first_;
    QLabel* second_;
};

// What an account dialog opened from the panel is given.
struct AccountDialogArgs {
    QString base_url;
    QString token;
    qv::account::AccountMeta meta;
    QWidget* parent = nullptr;
    // Reloads the panel's balances and meta after a change.
    std::function<void()> on_changed;
    // Starts a payment from the referral balance (the referral dialog's pay card).
    std::function<void()> on_pay;
};

// The five texts of a paid announcement.
struct PaidNotice {
    QString title;
    QString headline;
    QString big;
    QString sub;
    QString ok;
};

// The account dialogs the panel opens, supplied by the program's assembly. Each returns the open
// dialog (an open one is raised instead of opening a second), or null.
struct AccountDialogs {
    using InvoiceFn = std::function<void(const qv::account::AccountInvoice&)>;
    using TopupFn = std::function<void(const qv::account::TopupInvoice&)>;
    std::function<QDialog*(const QString& base, const QString& token, const qv::account::AccountMeta& meta,
                           QWidget* parent, InvoiceFn on_invoice, std::function<void()> on_paid, const QString& method,
                           const QString& plan)>
        purchase;
    std::function<QDialog*(const QString& base, const QString& token, const qv::account::AccountMeta& meta,
                           QWidget* parent, InvoiceFn on_invoice)>
        gift;
    std::function<QDialog*(const QString& base, const QString& token, QWidget* parent, TopupFn on_invoice)> topup;
    std::function<QDialog*(const qv::account::InvoiceGift& gift, QWidget* parent)> gift_ready;
    std::function<QDialog*(const PaidNotice& notice, QWidget* parent)> paid;
    // The referral balance and the reports, opened with what the panel knows; the referral terms.
    std::function<void(const AccountDialogArgs&)> referral;
    std::function<void(const AccountDialogArgs&)> reports;
    std::function<void(const QString& terms, QWidget* parent)> terms;
    // The chat bot's plan-upgrade link, opened while no meta is held; empty for none.
    QString upgrade_link;
};

class ProfilePanel : public QFrame {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(std::int64_t)> on_switch;
        std::function<void()> on_add;
        std::function<void(std::int64_t)> on_logout;
    };

    ProfilePanel(ProfileSession& session, Hooks hooks, QString auth_api_url = {}, QString bot_username = {},
                 bool security = false, std::unique_ptr<AccountHub> hub = nullptr, QWidget* parent = nullptr);
    ~ProfilePanel() override;

    // Called just before the panel opens one of its dialogs.
    std::function<void()> on_dialog_open;
    // The dialogs its buttons open.
    AccountDialogs dialogs;

    // The purchase dialog with that method and plan preselected (either may be empty).
    void open_purchase(const QString& method = {}, const QString& plan = {});
    // The purchase of the premium plan when the meta is held, else the bot's upgrade link.
    void open_premium();
    void open_gift();
    void open_topup();
    // What a paid invoice announces, as the watcher reports it.
    void announce(const QString& slot, const qv::account::WatchedInvoice& invoice);
    qv::account::InvoiceWatcher& watcher() { return *watcher_; }
    QDialog* paid_notice() const { return paid_notice_; }
    QDialog* gift_ready() const { return gift_ready_; }

    AccountHub& hub() { return *hub_; }
    NameRow* name_row() const { return name_; }
    QPushButton* button(const QString& key) const;
    const QList<QPushButton*>& channel_buttons() const { return channel_buttons_; }
    LinkLines* bot_link() const { return bot_link_; }
    LinkLines* site_link() const { return site_link_; }
    QLabel* uid_label() const { return uid_; }
    QLabel* fee_rate() const { return fee_rate_; }
    QPushButton* reduce_fee() const { return reduce_fee_; }
    QLabel* offline() const { return offline_; }
    QLabel* balance_value() const { return balance_value_; }
    QWidget* referral_block() const { return referral_; }
    QPushButton* terms_button() const { return terms_; }

    void show_meta(qv::account::AccountMeta meta) { hub_->meta.put(std::move(meta)); }
    void show_balance(qv::account::CommissionBalance balance) { hub_->balance.put(std::move(balance)); }
    void reload_security() { hub_->refresh_security(); }

signals:
    void plan_changed(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menu();
    void render();
    void apply_balance(const qv::account::CommissionBalance& balance);
    void apply_meta(const qv::account::AccountMeta& meta);
    void note_plan(const std::optional<QString>& code);
    void show_channels(const QList<qv::account::Channel>& channels);
    void copy(const QString& text, QWidget* anchor);
    void refresh_name();
    void build_watcher();
    void wire_actions();
    // Reloads the balance when the dialog finishes (once per dialog).
    void follow_dialog(QDialog* dialog);
    void subscription_paid();
    void show_paid(const PaidNotice& notice);
    void reload_balance();
    // Opens one of the account dialogs with what the panel knows now; nothing without meta.
    void open_dialog(const std::function<void(const AccountDialogArgs&)>& opener);

    ProfileSession& session_;
    Hooks hooks_;
    QString auth_api_url_;
    QString bot_username_;
    bool security_;
    std::unique_ptr<AccountHub> hub_;
    QString uid_text_;
    std::optional<QString> plan_;
    bool balance_fresh_ = false;
    bool meta_fresh_ = false;
    bool name_refreshed_ = false;
    std::optional<qv::account::CommissionBalance> last_balance_;

    QVBoxLayout* layout_ = nullptr;
    NameRow* name_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* expiry_ = nullptr;
    QLabel* uid_ = nullptr;
    QLabel* balance_caption_ = nullptr;
    QLabel* balance_value_ = nullptr;
    QLabel* fee_caption_ = nullptr;
    QLabel* fee_rate_ = nullptr;
    QPushButton* reduce_fee_ = nullptr;
    QHash<QString, QPushButton*> buttons_;
    QLabel* offline_ = nullptr;
    QWidget* referral_ = nullptr;
    QLabel* referral_balance_ = nullptr;
    QLabel* bot_caption_ = nullptr;
    LinkLines* bot_link_ = nullptr;
    QLabel* site_caption_ = nullptr;
    LinkLines* site_link_ = nullptr;
    QPushButton* terms_ = nullptr;
    QWidget* channels_ = nullptr;
    QVBoxLayout* channels_layout_ = nullptr;
    QList<QPushButton*> channel_buttons_;
    QList<QPair<QString, QString>> channel_rows_;
    std::unique_ptr<qv::account::InvoiceWatcher> watcher_;
    QList<QPointer<QDialog>> followed_;
    QPointer<QDialog> paid_notice_;
    QPointer<QDialog> gift_ready_;
};

}  // namespace qv::screens::main_window
