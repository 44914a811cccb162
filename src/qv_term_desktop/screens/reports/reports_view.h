#pragma once

// The reports dialog: the period row, one download block per report the account meta lists, the
// target folder with "Open folder" and "Change", and a status line. A block downloads its report
// for the period and saves it in the folder under the service's name, never over an existing
// file. Exists at most once; open_reports raises the open one.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/screens/account/card.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace qv::account {
struct ReportFile;
}

namespace qv::screens::reports {

class PeriodRow;

inline constexpr int REPORTS_W = 560;

struct ReportsArgs {
    QString base_url;
    QString token;
    qv::account::AccountMeta meta;
    // The configured folder as text (blank for the Downloads folder); asked anew at every use.
    std::function<QString()> folder;
    // Stores a chosen folder; none hides "Change".
    std::function<void(const QString&)> on_folder;
    QWidget* parent = nullptr;
};

class SaveError;

// What the status line says when a report could not be saved in the folder.
QString save_failure_text(const QString& folder, const SaveError& error);

// The hint of a report code; empty for a code without one.
QString report_hint(const QString& code);

class ReportBlock : public account::Card {
    Q_OBJECT

public:
    ReportBlock(QString code, const QString& title, QString hint, QWidget* parent = nullptr);

    const QString& code() const { return code_; }
    bool busy() const { return busy_; }
    bool available() const { return available_; }
    QString title() const;
    QString hint() const;  // the text shown on the hint line
    QLabel* hint_label() const { return hint_label_; }
    QLabel* icon_label() const { return icon_; }
    void set_busy(bool busy);
    void set_available(bool available);

private:
    void sync();

    QString code_;
    QString hint_;
    bool busy_ = false;
    bool available_ = true;
    QLabel* title_label_;
    QLabel* hint_label_;
    QLabel* icon_;
};

class ReportsDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit ReportsDialog(ReportsArgs args);

    // The target folder: the configured one, trimmed, or the Downloads folder when blank.
    QString folder() const;
    void open_folder();
    // Starts the download of that report; nothing when it has no block, is busy or the period
    // is invalid.
    void download(const QString& code);
    QMap<QString, ReportBlock*> blocks() const { return blocks_; }
    PeriodRow* period() const { return period_; }
    QString status() const;
    QLabel* status_label() const { return status_; }
    QLabel* folder_label() const { return folder_label_; }
    QPushButton* change_link() const { return change_; }
    QPushButton* open_link() const { return open_; }

    // Saves a received report and tells the user; also after the dialog is gone (then silently).
    static void save_received(QPointer<ReportsDialog> dialog, const QString& folder,
                              const qv::account::ReportFile& file, QPointer<ReportBlock> block);

private:
    void show_status(const QString& text, bool failure);
    void show_folder();
    void change_folder();
    void sync_availability();

    ReportsArgs args_;
    PeriodRow* period_;
    QMap<QString, ReportBlock*> blocks_;
    QLabel* folder_label_;
    QPushButton* open_;
    QPushButton* change_;
    QLabel* status_;
};

ReportsDialog* open_reports(ReportsArgs args);
// The open reports dialog, or null.
ReportsDialog* open_reports_dialog();

}  // namespace qv::screens::reports
