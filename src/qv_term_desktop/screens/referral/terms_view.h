#pragma once

// The referral programme's terms as the service sends them, turned into formatted paragraphs
// (only plain bold, italic, underline, strike-through and code tags survive; any other markup
// shows as text), in a scrolling area above an OK button. Exists at most once.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace qv::screens::referral {

inline constexpr int TERMS_W = 560;
inline constexpr int TERMS_MAX_H = 460;
// Room kept for the vertical scroll bar when the text's height is measured.
inline constexpr int TERMS_BAR = 10;

class TermsDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit TermsDialog(const QString& text, QWidget* parent = nullptr);

    QLabel* text_label() const { return text_; }
    QScrollArea* area() const { return area_; }
    QPushButton* ok_button() const { return ok_; }

private:
    QLabel* text_;
    QScrollArea* area_;
    QPushButton* ok_;
};

TermsDialog* open_terms(const QString& text, QWidget* parent = nullptr);
// The open terms dialog, or null.
TermsDialog* open_terms_dialog();

}  // namespace qv::screens::referral
