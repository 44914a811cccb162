#pragma once

// The number fields of the screener's filter grids and the timing of the requests they make:
// a cell field with preset values and an Escape that restores the old value, a group that picks
// several fields of one column and pastes one value into all of them, and a per-key debouncer
// that turns a burst of edits into one request. GUI thread only.

#include "qv_term_desktop/wire/decimal.h"

#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QAbstractSpinBox;
class QTimer;

namespace qv::screens::screener {

// Quiet time after the last edit under a key before its request goes.
inline constexpr int DELAY_MS = 500;

// Whether the text passes a field's input rule: up to 12 digits, and for a decimal field then
// optionally one "." or "," with up to 6 digits. No sign, no exponent.
bool field_text_allowed(const QString& text, bool integer);

// A compact cell field for one number. Choosing a preset, Escape and Return end the edit and
// take the focus away. Escape first restores the text held when the field took focus and says
// so by `restored`, upon which the owner drops the edit it had pending: the value is back.
class PresetField : public QLineEdit {
    Q_OBJECT
public:
    explicit PresetField(QStringList presets = {}, bool integer = false, const QString& placeholder = {},
                         const QString& tooltip = {}, QWidget* parent = nullptr);

    bool integer() const { return integer_; }
    const QStringList& presets() const { return presets_; }
    // Selects the whole text and pops up every preset.
    void open_presets();

signals:
    void restored();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(const QString& text);

    QStringList presets_;
    bool integer_ = false;
    QString held_;  // the text when the field last took focus
};

// The field's text as a number, or none.
std::optional<wire::Decimal> field_value(const QLineEdit* field);
// The number with its fraction dropped, or none.
std::optional<long long> field_int(const QLineEdit* field);
// Writes the value's plain text (empty for none) without any edit signal, and only when it
// differs from what the field shows.
void set_field(QLineEdit* field, const std::optional<wire::Decimal>& value);
// Marks a field whose value cannot be used or whose last save was refused.
void set_error(QWidget* widget, bool on);
// A holder with the small caption above the field.
QWidget* captioned(QWidget* field, const QString& caption);
// Return or Enter commits the value: the widget loses focus right after.
void enter_commits(QWidget* widget);

// Picks fields of one column by Shift and Ctrl presses and pastes one text into all of them.
class PickGroup : public QObject {
    Q_OBJECT
public:
    explicit PickGroup(QObject* parent = nullptr);

    void register_field(PresetField* field, const QString& column, int row);
    QList<PresetField*> picked() const;
    void clear();
    // A press on the field: Shift spans from the anchor, Ctrl toggles, a plain press anchors.
    void pick(PresetField* field, bool extend, bool span);
    // Writes the text into every picked field that accepts it and ends their edits; a field
    // whose rule refuses the text is marked as an error and sends nothing.
    QList<PresetField*> paste(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString column;
        int row = 0;
    };
    void forget(QObject* field);
    PresetField* registered_field(const QObject* object) const;
    void set_picks(QList<PresetField*> picks);

    QHash<PresetField*, Entry> fields_;
    QList<PresetField*> registered_;  // in registration order
    QList<PresetField*> picks_;
    PresetField* anchor_ = nullptr;
};

// At most one pending action per key, run after DELAY_MS of quiet under that key.
class Debounce : public QObject {
    Q_OBJECT
public:
    explicit Debounce(QObject* parent = nullptr, int delay_ms = DELAY_MS);

    void schedule(const QString& key, std::function<void()> action);
    // Runs the key's pending action now; without a key, every pending one in the order they
    // became pending.
    void flush(const std::optional<QString>& key = std::nullopt);
    // Drops every pending action; nothing runs.
    void cancel();
    void cancel(const QString& key);
    QStringList pending() const;

private:
    int delay_ms_;
    QHash<QString, QTimer*> timers_;
    std::vector<std::pair<QString, std::function<void()>>> actions_;  // in pending order
};

}  // namespace qv::screens::screener
