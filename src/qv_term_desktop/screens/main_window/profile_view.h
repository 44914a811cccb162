#pragma once

// The sidebar's profile panel of a signed-in account: who is signed in with the account menu,
// the plan and its end, the UID, the commission balance and fee, the account buttons, the
// referral block and the channel links. Its values come from the account hub; it tells the owner
// when the account's plan changes.

#include "qv_term_desktop/runtime/account/account_hub.h"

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
    payments::AccountMeta meta;
    QWidget* parent = nullptr;
    // Reloads the panel's balances and meta after a change.
    std::function<void()> on_changed;
};

class ProfilePanel : public QFrame {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(std::int64_t)> on_switch;
        std::function<void()> on_add;
        std::function<void(std::int64_t)> on_logout;
        // The account dialogs; an entry whose opener is unset does nothing.
        std::function<void(const AccountDialogArgs&)> open_referral;
        std::function<void(const AccountDialogArgs&)> open_reports;
        std::function<void(const QString& terms, QWidget* parent)> open_terms;
    };

    ProfilePanel(ProfileSession& session, Hooks hooks, QString auth_api_url = {}, QString bot_username = {},
                 bool security = false, std::unique_ptr<AccountHub> hub = nullptr, QWidget* parent = nullptr);
    ~ProfilePanel() override;

    // Called just before the panel opens one of its dialogs.
    std::function<void()> on_dialog_open;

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

    void show_meta(payments::AccountMeta meta) { hub_->meta.put(std::move(meta)); }
    void show_balance(wallet::CommissionBalance balance) { hub_->balance.put(std::move(balance)); }
    void reload_security() { hub_->refresh_security(); }

signals:
    void plan_changed(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menu();
    void render();
    void apply_balance(const wallet::CommissionBalance& balance);
    void apply_meta(const payments::AccountMeta& meta);
    void note_plan(const std::optional<QString>& code);
    void show_channels(const QList<payments::Channel>& channels);
    void copy(const QString& text, QWidget* anchor);
    void refresh_name();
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
    std::optional<wallet::CommissionBalance> last_balance_;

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
};

}  // namespace qv::screens::main_window
