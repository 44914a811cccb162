#pragma once

// The selectable card of the account dialogs: a framed pane that users fill through `body()`,
// checked or not, and locked (no click, arrow cursor) or not.

#include <QFrame>
#include <QString>

class QVBoxLayout;

namespace qv::screens::account {

class Card : public QFrame {
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);

    QVBoxLayout* body() const { return body_; }
    void set_checked(bool checked);
    bool checked() const { return checked_; }
    void set_locked(bool locked);
    bool locked() const { return locked_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QVBoxLayout* body_;
    bool checked_ = false;
    bool locked_ = false;
};

// A card with a caption (14 px, bold) and, unless it is empty, a hint (11 px, muted) under it.
Card* choice_card(const QString& caption, const QString& hint, bool wrap_hint, QWidget* parent);

}  // namespace qv::screens::account
