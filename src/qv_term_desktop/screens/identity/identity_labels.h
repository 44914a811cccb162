#pragma once

// The labels the sign-in and passcode dialogs share: the heading, muted text and the error or
// status line that keeps room for two lines and grows with its message.

#include <QString>

class QLabel;
class QWidget;

namespace qv::screens::identity {

// Word-wrapped plain text in the brand face at the extra-large size, semi-bold.
QLabel* heading_label(const QString& text, QWidget* parent = nullptr);
// Word-wrapped plain text in the muted colour.
QLabel* muted_label(const QString& text, QWidget* parent = nullptr);
// Word-wrapped plain text in the loss colour, at least two lines plus 2 px high.
QLabel* error_label(QWidget* parent = nullptr);
// Sets the message; the label grows to the height the text needs at its width (its current
// width when shown, else its preferred one), never below two lines.
void set_error_text(QLabel* label, const QString& text);

}  // namespace qv::screens::identity
