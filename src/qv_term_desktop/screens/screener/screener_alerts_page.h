#pragma once

// The screener's alerts and blacklist pages: the user's alerts with their switch, edit and delete
// actions, and the blacklisted instruments with their removal. Each page reads its list when the
// screen asks, runs one load at a time and reports through the hooks its owner sets.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/screens/screener/screener_page_errors.h"
#include "qv_term_desktop/screens/screener/screener_texts.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace qv::widgets {
class IconButton;
}

namespace qv::screens::screener {

class AlertsModel;
class BlacklistModel;

inline constexpr const char* ALERTS_TABLE_KEY = "screener.alerts.v1";
inline constexpr const char* BLACKLIST_TABLE_KEY = "screener.blacklist.v1";

// What both pages report to their owner; `ask` answers yes unless the owner says otherwise.
struct PageHooks {
    std::function<void(QString)> on_flash = [](QString) {};
    std::function<void(QString)> on_idle = [](QString) {};
    std::function<async::Task<bool>(QString, QString)> ask = [](QString, QString) -> async::Task<bool> {
        co_return true;
    };
};

// The switch and delete buttons of one alert row; kept while the row shows the same alert.
class AlertActions : public QWidget {
    Q_OBJECT

public:
    explicit AlertActions(std::int64_t alert_id, QWidget* parent = nullptr);

    std::int64_t alert_id() const { return alert_id_; }
    void set_active(bool active);
    QPushButton* toggle_button() const { return toggle_; }
    widgets::IconButton* delete_button() const { return delete_; }

private:
    std::int64_t alert_id_;
    QPushButton* toggle_;
    widgets::IconButton* delete_;
};

class AlertsPage : public QWidget, public PageHooks {
    Q_OBJECT

public:
    explicit AlertsPage(QWidget* parent = nullptr);

    std::function<void(const Alert&)> on_edit = [](const Alert&) {};

    // Each marks the page not loaded.
    void set_client(std::shared_ptr<qv::screener::ScreenerApiClient> client);
    void invalidate() { loaded_ = false; }
    void set_codes(ExchangeCodes codes) { codes_ = std::move(codes); }

    async::Task<> load();
    // Replaces the alert of the same id in place, or lists a new one first.
    void upsert(const Alert& alert);
    async::Task<> toggle(std::int64_t id);
    async::Task<> delete_one(std::int64_t id);
    async::Task<> delete_selected();
    // Deletes exactly the switched-off alerts the user was asked about.
    async::Task<> delete_inactive();
    // The row's context menu; null for no row.
    QMenu* menu(int row);
    QList<std::int64_t> selected_ids() const;

    const QList<Alert>& alerts() const { return alerts_; }
    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    QTableView* table() const { return table_; }
    AlertsModel* model() const { return model_; }
    QLabel* count_label() const { return count_; }
    QPushButton* delete_selected_button() const { return delete_selected_; }
    QPushButton* delete_inactive_button() const { return delete_inactive_; }
    AlertActions* actions(int row) const;
    // Shows alerts as a load would (the gallery draws the page with them).
    void show_alerts(QList<Alert> alerts);

private:
    template <class>
    friend struct BusyGuard;
    void draw();
    void sync_buttons();
    const Alert* held(std::int64_t id) const;
    // Drops the alerts of those ids, clears the selection and draws.
    void drop(const QList<std::int64_t>& ids);
    // Asks `question` and deletes exactly those alerts; `what` names the failure in the log.
    async::Task<> delete_asked(QList<std::int64_t> ids, QString question, const char* what);
    void start(std::function<async::Task<>()> work);

    std::shared_ptr<qv::screener::ScreenerApiClient> client_;
    ExchangeCodes codes_;
    QList<Alert> alerts_;
    bool loaded_ = false;
    bool busy_ = false;
    AlertsModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* delete_selected_ = nullptr;
    QPushButton* delete_inactive_ = nullptr;
    QList<QPointer<AlertActions>> cells_;
};

class BlacklistPage : public QWidget, public PageHooks {
    Q_OBJECT

public:
    explicit BlacklistPage(QWidget* parent = nullptr);

    std::function<void()> on_changed = [] {};

    void set_client(std::shared_ptr<qv::screener::ScreenerApiClient> client);
    void invalidate() { loaded_ = false; }

    async::Task<> load();
    async::Task<> remove_selected();
    // The market kind and id of each selected item, in row order.
    QList<qv::screener::BlacklistRef> selected() const;

    const QList<qv::screener::BlacklistItem>& items() const { return items_; }
    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    QTableView* table() const { return table_; }
    BlacklistModel* model() const { return model_; }
    QLabel* count_label() const { return count_; }
    QPushButton* remove_button() const { return remove_; }
    // Shows items as a load would (the gallery draws the page with them).
    void show_items(QList<qv::screener::BlacklistItem> items);

private:
    template <class>
    friend struct BusyGuard;
    void draw();

    std::shared_ptr<qv::screener::ScreenerApiClient> client_;
    QList<qv::screener::BlacklistItem> items_;
    bool loaded_ = false;
    bool busy_ = false;
    BlacklistModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* remove_ = nullptr;
};

}  // namespace qv::screens::screener
