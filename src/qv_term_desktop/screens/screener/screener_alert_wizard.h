#pragma once

// The dialog that sets up a screener alert for a pair or edits one: the metric and condition the
// service offers for the pair, a threshold or two bounds in percent, one-off or repeated
// notification, whether the alert stays after its last notification and, when editing, whether
// it is switched on. Several may be open at once; each is destroyed when closed.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace qv::screens::screener {

inline constexpr int WIZARD_MIN_W = 460;
inline constexpr int MAX_REPEAT_MINUTES = 1440;

// Whether a threshold field takes the text: an optional "-", up to 9 digits, then optionally a
// point or comma and up to 6 digits (partial input included).
bool threshold_text_allowed(const QString& text);

class AlertWizard : public chrome::ChromeDialog {
    Q_OBJECT

public:
    // Without defaults, 30 days, 60 repeats and 5 minutes; without an alert a new one is made.
    AlertWizard(std::shared_ptr<qv::screener::ScreenerApiClient> client, qv::screener::Identity identity,
                const QString& legs_label, const QString& processor_name,
                std::optional<qv::screener::AlertDefaults> defaults = std::nullopt,
                std::optional<qv::screener::Alert> alert = std::nullopt, QWidget* parent = nullptr);

    // Reads the conditions offered for the pair; Save stays disabled until it succeeds.
    async::Task<> load();
    // Fills the lists from the options as a load does (the gallery draws the wizard with them).
    void show_options(qv::screener::AlertOptions options);
    // Checks the input and sends it; closes with accept once the service saved it.
    async::Task<> save();
    // What goes as the trigger, or none while the threshold fields are incomplete.
    std::optional<qv::screener::TriggerMap> trigger() const;
    std::optional<qv::screener::AlertType> current_type() const;

    bool busy() const { return busy_; }
    const std::optional<qv::screener::AlertOptions>& options() const { return options_; }
    QComboBox* metric_box() const { return metric_; }
    QComboBox* type_box() const { return type_; }
    QLineEdit* value_field() const { return value_; }
    QLineEdit* lower_field() const { return lower_; }
    QLineEdit* upper_field() const { return upper_; }
    QCheckBox* repeat_box() const { return repeat_; }
    QSpinBox* period_field() const { return period_; }
    QLabel* repeat_note() const { return repeat_note_; }
    QCheckBox* keep_box() const { return keep_; }
    QCheckBox* active_box() const { return active_; }  // null for a new alert
    QLabel* expires_note() const { return expires_; }
    QLabel* error_line() const { return error_; }
    QPushButton* save_button() const { return save_; }

signals:
    void saved(const qv::screener::Alert& alert);

private:
    void build(const QString& legs_label, const QString& processor_name);
    void fill_from_alert();
    void sync_repeat();
    void sync_threshold();
    void show_error(const QString& text);
    void clear_errors();
    bool range() const;
    QList<QLineEdit*> fields_in_use() const;

    std::shared_ptr<qv::screener::ScreenerApiClient> client_;
    qv::screener::Identity identity_;
    qv::screener::AlertDefaults defaults_;
    std::optional<qv::screener::Alert> alert_;
    std::optional<qv::screener::AlertOptions> options_;
    bool busy_ = false;

    QComboBox* metric_ = nullptr;
    QComboBox* type_ = nullptr;
    QWidget* single_ = nullptr;
    QWidget* pair_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* lower_ = nullptr;
    QLineEdit* upper_ = nullptr;
    QCheckBox* repeat_ = nullptr;
    QSpinBox* period_ = nullptr;
    QLabel* repeat_note_ = nullptr;
    QCheckBox* keep_ = nullptr;
    QCheckBox* active_ = nullptr;
    QLabel* expires_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
};

// Builds the wizard, hands each saved alert to `on_saved`, shows it without blocking, starts
// loading its options and returns it.
AlertWizard* open_wizard(std::shared_ptr<qv::screener::ScreenerApiClient> client, qv::screener::Identity identity,
                         const QString& legs_label, const QString& processor_name,
                         std::optional<qv::screener::AlertDefaults> defaults, std::optional<qv::screener::Alert> alert,
                         QWidget* parent, std::function<void(const qv::screener::Alert&)> on_saved);

}  // namespace qv::screens::screener
