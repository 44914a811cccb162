#pragma once

// The warning above the polarity switch when the binding's mandate is missing or not confirmed
// by its signer, with the button that signs it.

#include "qv_term_desktop/runtime/signing/sign_state.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace qv::screens::binding {

class SignBar : public QWidget {
    Q_OBJECT

public:
    explicit SignBar(QWidget* parent = nullptr);

    // UNSIGNED and UNCONFIRMED show their warning; SIGNED or none hide the bar.
    void show_state(const std::optional<signing::SignState>& state);
    void set_busy(bool busy);

    std::optional<signing::SignState> state;

    QLabel* text() const { return text_; }
    QPushButton* button() const { return button_; }

signals:
    void sign_requested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QLabel* text_;
    QPushButton* button_;
};

}  // namespace qv::screens::binding
