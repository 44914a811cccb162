#pragma once

// The level settings of a binding's trading session: for entry and for exit, the spread
// verification window (0 to 60 s, two decimals) and the lot restore pause after a fill (0 to
// 600 s). The dialog sends nothing itself. A value the service holds outside a field's range
// shows clamped with a note, and `values` gives the service's own value back for every field the
// user did not change, so saving never rewrites a setting the user did not touch.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QList>

#include <array>
#include <cstdint>

class QLabel;
class QSpinBox;

namespace qv::widgets {
class DecSpin;
}

namespace qv::screens::levels {

struct LevelSettingsValues {
    Decimal entry_verify;
    Decimal exit_verify;
    std::int64_t entry_restore = 3;
    std::int64_t exit_restore = 3;
    friend bool operator==(const LevelSettingsValues&, const LevelSettingsValues&) = default;
};

class LevelSettingsDialog : public chrome::ChromeDialog {
    Q_OBJECT
public:
    LevelSettingsDialog(const LevelSettingsValues& values, QWidget* parent = nullptr);

    // The verification values as their fields print them, the restore values as integers; a
    // field the user did not change gives the value the dialog was opened with.
    LevelSettingsValues values() const;
    // Whether the user changed any field.
    bool changed() const;

    widgets::DecSpin* verify_field(bool entry) const { return entry ? verify_[0] : verify_[1]; }
    QSpinBox* restore_field(bool entry) const { return entry ? restore_[0] : restore_[1]; }
    // The note under a field whose received value lies outside its range (hidden otherwise).
    QLabel* verify_note(bool entry) const { return entry ? verify_note_[0] : verify_note_[1]; }
    QLabel* restore_note(bool entry) const { return entry ? restore_note_[0] : restore_note_[1]; }

private:
    LevelSettingsValues given_;
    std::array<widgets::DecSpin*, 2> verify_{};
    std::array<QSpinBox*, 2> restore_{};
    std::array<QLabel*, 2> verify_note_{};
    std::array<QLabel*, 2> restore_note_{};
    std::array<bool, 2> verify_edited_{};
    std::array<bool, 2> restore_edited_{};
};

}  // namespace qv::screens::levels
