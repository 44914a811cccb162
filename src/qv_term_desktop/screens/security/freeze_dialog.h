#pragma once

// The confirmation every account freeze passes through: when the freeze would end and what it
// blocks, and the stand-alone freeze dialog with its own choice of duration (the wrong-code
// banner's freeze).

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/account/security_records.h"

#include <optional>

class QComboBox;

namespace qv::screens::security {

inline constexpr int FREEZE_DIALOG_W = 460;

// "The account will be frozen until …", a blank line and what a freeze blocks; the end never
// earlier than the freeze already in force.
QString freeze_text(int hours);
// Fixes the body to FREEZE_DIALOG_W and makes the dialog exactly as high as its wrapped text.
chrome::MessageDialog* fit_to_text(chrome::MessageDialog* dialog);
// The freeze durations, each entry carrying its hours, shown as "6 hours" and so on.
void fill_hours(QComboBox* box);

class FreezeDialog : public chrome::MessageDialog {
    Q_OBJECT

public:
    explicit FreezeDialog(QWidget* parent = nullptr);
    // The chosen duration (6 when the choice carries no whole number).
    int hours() const;
    QComboBox* hours_box() const { return hours_; }

private:
    QComboBox* hours_;
};

// Asks for the duration and the confirmation, then freezes: the new summary, or nothing when
// declined or refused (a refusal is shown in a message box). The caller closes the client.
async::Task<std::optional<qv::account::SecuritySummary>> freeze_account(QWidget* parent,
                                                                        qv::account::SecurityApiClient& client);

}  // namespace qv::screens::security
