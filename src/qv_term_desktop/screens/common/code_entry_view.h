#pragma once

// The parts every dialog that asks for an e-mailed confirmation code shares: the code field, a
// button that looks like a link, a wizard page and the countdown of the resend button.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace qv::screens::common {

// A centred single-line field in the monospace face that takes digits and blanks, at most the
// code's length and one blank. The placeholder is "Code" unless given.
QLineEdit* code_field(const std::optional<QString>& placeholder = std::nullopt, QWidget* parent = nullptr);
// A flat button in the palette's info colour (faint while disabled) with a pointing hand.
QPushButton* link(const QString& text, QWidget* parent = nullptr);

struct Page {
    QWidget* pane;
    QVBoxLayout* layout;  // zero margins, the small gap as spacing
};
// A transparent page a wizard fills with its widgets.
Page page(QWidget* parent = nullptr);

// Drives a resend button: its label counts the wait down and it is enabled only when the wait
// is over and `ready()` holds. The wait is counted by the monotonic clock, not by ticks, so a
// late tick never stretches it. Lives as a child of `owner`, with its 1 s timer.
class Countdown : public QObject {
    Q_OBJECT

public:
    using Ready = std::function<bool()>;
    using Clock = std::function<qint64()>;  // monotonic milliseconds

    Countdown(QPushButton* button, QObject* owner, Ready ready = {}, Clock clock = {});

    // The wait ends `seconds` from now (a negative count as 0); the label is set at once and the
    // timer runs only while there is a wait.
    void start(int seconds);
    // Stops the timer; the button keeps its text and state.
    void stop();
    // The whole seconds left, rounded up, never below 0.
    int left() const;
    // Relabels the button and enables it only when the wait is over and `ready()` holds.
    void sync();

    bool running() const;

private:
    QPointer<QPushButton> button_;
    Ready ready_;
    Clock clock_;
    qint64 deadline_ms_ = 0;
    QTimer* timer_;
};

}  // namespace qv::screens::common
