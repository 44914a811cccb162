#pragma once

// The small dialog that renames a connection and changes its taker fees. The maker fees are not
// shown: they are sent back as they stand, so an edit never changes them.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"

#include "qv_term_contracts/reference.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::screens::connections {

class AccountEditDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    static constexpr int MIN_W = 460;
    static constexpr int FIELD_MIN_W = 240;

    explicit AccountEditDialog(contracts::AccountView account, QWidget* parent = nullptr);

    // The edit Save built; none until then.
    const std::optional<contracts::AccountUpdateInput>& result_input() const { return result_; }

    QLineEdit* name_edit() const { return name_; }
    QLineEdit* taker_perp_edit() const { return taker_perp_; }
    QLineEdit* taker_spot_edit() const { return taker_spot_; }
    QLabel* error_label() const { return error_; }
    QPushButton* save_button() const { return save_; }

    void save();

private:
    void apply_freeze();

    contracts::AccountView account_;
    QLineEdit* name_ = nullptr;
    QLineEdit* taker_perp_ = nullptr;
    QLineEdit* taker_spot_ = nullptr;
    QString maker_perp_;
    QString maker_spot_;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
    std::optional<contracts::AccountUpdateInput> result_;
};

}  // namespace qv::screens::connections
