#pragma once

// The settings tab: the user's preferences in four groups, saved at once with the Save button.
// Saving writes "prefs.json", applies the autostart, hands the preferences to the owner (who
// pushes their account part to the service) and offers a restart after a change of language or
// scale. While the account is frozen the settings kept with the account are locked.

#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/prefs.h"
#include "qv_term_desktop/screens/common/hosted.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace qv::widgets {
class DecSpin;
class IconButton;
}  // namespace qv::widgets

namespace qv::screens::main_window {

class AccountTimezone;

class SettingsView : public common::HostedScreen {
    Q_OBJECT

public:
    static constexpr int FIELD_W = 200;
    static constexpr int PATH_W = 420;
    static constexpr int NOTIFY_GAP = 16;
    static constexpr int NOTIFY_INDENT = 14;

    // `timezone` (kept only while available) adds the account's time-zone row.
    SettingsView(config::JsonStore store, config::DesktopPrefs prefs, AccountTimezone* timezone = nullptr,
                 QWidget* parent = nullptr);

    std::function<void(config::DesktopPrefs)> on_changed;
    std::function<void()> on_restart;
    // Asks the restart question; the default shows the confirmation dialog.
    std::function<bool(const QString& title, const QString& body)> ask_restart;

    void set_reports_dir(const QString& path);
    // The account part did not reach the service.
    void sync_failed();
    // The owner could not write the preferences it changed.
    void save_failed();
    QString status_text() const;
    bool status_is_error() const { return status_error_; }

    // Collects, checks and saves (the Save button).
    void save();
    void add_lot(const std::optional<wire::Decimal>& value = std::nullopt);
    void remove_lot(int row);
    int lot_count() const { return int(lots_.size()); }
    const config::DesktopPrefs& held() const { return held_; }

    QCheckBox* check(const QString& name) const;
    QComboBox* combo(const QString& name) const;
    QPushButton* save_button() const { return save_; }
    QPushButton* add_lot_button() const { return add_lot_; }
    widgets::DecSpin* lot_box(int row) const;
    QPushButton* lot_remove(int row) const;
    QLabel* lot_label(int row) const;
    QWidget* control(const QString& name) const;
    QComboBox* timezone_list() const { return timezone_list_; }
    QLabel* timezone_note() const { return timezone_note_; }
    // Puts the offset into the list (inserted in order when it is not offered) and selects it.
    void show_timezone(std::optional<int> minutes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct LotRow {
        QWidget* row;
        QLabel* label;
        widgets::DecSpin* box;
        QPushButton* remove;
    };

    QWidget* build_general();
    QWidget* build_notifications();
    QWidget* build_charts();
    QWidget* build_lots();
    QCheckBox* add_check(const QString& name, const QString& text);
    void set_prefs(const config::DesktopPrefs& prefs);
    void apply_enabling();
    void apply_freeze();
    void renumber();
    config::DesktopPrefs collect() const;
    void set_status(const QString& text, bool error = false);
    void choose_reports_dir();
    void pick_timezone(int index);

    config::JsonStore store_;
    config::DesktopPrefs held_;
    QString loaded_language_;
    std::int64_t loaded_scale_ = 100;
    std::optional<QString> frozen_hint_;

    QHash<QString, QWidget*> controls_;
    QList<LotRow> lots_;
    QVBoxLayout* lots_layout_ = nullptr;
    QPushButton* add_lot_ = nullptr;
    QLineEdit* reports_dir_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* status_ = nullptr;
    bool status_error_ = false;
    AccountTimezone* timezone_ = nullptr;
    QComboBox* timezone_list_ = nullptr;
    QLabel* timezone_note_ = nullptr;
    bool tz_sending_ = false;
    bool tz_reloading_ = false;
};

}  // namespace qv::screens::main_window
