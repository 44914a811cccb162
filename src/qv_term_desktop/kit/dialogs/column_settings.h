#pragma once

// The button beside a table that opens the dialog in which the user picks the visible columns
// of one or several tables. Changes apply to the live table at once and are saved.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/widgets/buttons.h"

#include <QList>
#include <QString>

#include <utility>

class QCheckBox;
class QComboBox;
class QTableView;
class QVBoxLayout;

namespace qv::dialogs {

// The first column carries the row's name and can never be hidden.
inline constexpr int PINNED_COL = 0;

struct TableEntry {
    QString title;  // shown in the table chooser
    QTableView* table = nullptr;
    QString key;  // the table's key in the column store
};

class ColumnSettingsDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit ColumnSettingsDialog(QList<TableEntry> entries, QWidget* parent = nullptr);

    QComboBox* chooser() const { return chooser_; }
    const QList<QCheckBox*>& boxes() const { return boxes_; }
    // Checks every box, or unchecks every box but the pinned one.
    void check_all(bool on);

private:
    void rebuild();

    QList<TableEntry> entries_;
    QComboBox* chooser_;
    QVBoxLayout* list_;
    QList<QCheckBox*> boxes_;
};

class ColumnSettingsButton : public widgets::IconButton {
    Q_OBJECT

public:
    explicit ColumnSettingsButton(QList<TableEntry> entries, QWidget* parent = nullptr, int size = 28);

    // Opens the dialog over the entries and waits for it to close.
    void open_dialog();
    // The tables the next dialog offers.
    void set_entries(QList<TableEntry> entries) { entries_ = std::move(entries); }
    const QList<TableEntry>& entries() const { return entries_; }

private:
    QList<TableEntry> entries_;
};

}  // namespace qv::dialogs
