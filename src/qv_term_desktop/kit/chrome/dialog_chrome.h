#pragma once

// The program's own dialogs: a frameless card in the active palette with a slim title bar,
// resize grips on every edge and corner, two ready dialogs (a message or question, and one line
// of text), and the functions that show them, blocking from plain slots or awaited from
// coroutine tasks (where a nested event loop is refused).

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qv::chrome {

inline constexpr int BAR_H = 34;           // title bar height
inline constexpr int BODY_PAD = 14;        // margins and spacing of dialog bodies
inline constexpr int GRIP = 5;             // thickness of the edge grips
inline constexpr int CORNER = 10;          // side of the corner grips
inline constexpr int CARD_RADIUS = 12;     // radius_lg + 4
inline constexpr int MESSAGE_WIDTH = 400;  // default minimum width of the ready dialogs
inline constexpr int TEXT_LENGTH = 100;    // default maximum length of the input field

// The grip positions: left, right, top, bottom, top-left, top-right, bottom-left, bottom-right.
inline constexpr std::array<Qt::Edges, 8> EDGES = {
    Qt::LeftEdge,
    Qt::RightEdge,
    Qt::TopEdge,
    Qt::BottomEdge,
    Qt::TopEdge | Qt::LeftEdge,
    Qt::TopEdge | Qt::RightEdge,
    Qt::BottomEdge | Qt::LeftEdge,
    Qt::BottomEdge | Qt::RightEdge,
};

// A rectangle dragged by its edges by `delta`, its size clamped into [low, high]; a moving left
// or top edge keeps the opposite edge in place.
QRect resized(const QRect& rect, Qt::Edges edges, const QPoint& delta, const QSize& low, const QSize& high);

class ChromeDialog;

// One resize grip of a dialog; falls back to moving the geometry itself where the platform has
// no system resize.
class DialogGrip : public QWidget {
    Q_OBJECT

public:
    DialogGrip(ChromeDialog* dialog, Qt::Edges edges);
    Qt::Edges edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ChromeDialog* dialog_;
    Qt::Edges edges_;
    std::optional<QPoint> press_;
    QRect start_;
};

// The frameless dialog base. Subclasses lay out `body()` (margins and spacing BODY_PAD), return
// early from their own fit-to-content code once `user_sized()` is true, settle pending results
// in an overridden `reject()` before calling the base, call the base first in `showEvent` and
// `eventFilter` overrides, and are shown with `answer` inside coroutine tasks.
class ChromeDialog : public QDialog {
    Q_OBJECT

public:
    explicit ChromeDialog(const QString& title = {}, QWidget* parent = nullptr);

    QWidget* body() const { return body_; }
    QFrame* card() const { return card_; }
    QWidget* title_bar() const { return bar_; }
    QLabel* title_label() const { return title_; }
    QPushButton* close_button() const { return close_; }
    const std::array<DialogGrip*, 8>& grips() const { return grips_; }

    // True once the user has taken a grip; the size at that moment is the floor from then on.
    bool user_sized() const { return opened_.has_value(); }
    std::optional<QSize> opened_size() const { return opened_; }

    // Frees a fixed size at the first grip press (later calls do nothing).
    void release_size();

    // Runs the dialog modally; inside a coroutine task it logs the refusal and returns Rejected
    // without showing anything, because a nested event loop there would break the coroutine loop.
    int exec() override;

protected:
    // True in subclasses whose body scrolls: after a user resize such a dialog may be made lower
    // down to its layout's minimum.
    bool SCROLLS = false;

    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync_floor();
    void place_grips();
    void restyle();
    void update_mask();

    QFrame* card_;
    QWidget* bar_;
    QLabel* title_;
    QPushButton* close_;
    QWidget* body_;
    std::array<DialogGrip*, 8> grips_{};
    std::optional<QSize> opened_;
    QString styled_palette_;
};

// A message or a question: the word-wrapped plain-text `message()` and a right-aligned row of
// the optional reject button and the accent accept button ("common.close" unless named).
class MessageDialog : public ChromeDialog {
    Q_OBJECT

public:
    MessageDialog(const QString& title, const QString& text, QWidget* parent = nullptr,
                  const std::optional<QString>& accept_label = std::nullopt,
                  const std::optional<QString>& reject_label = std::nullopt, int width = MESSAGE_WIDTH);

    QVBoxLayout* body_layout() const { return layout_; }
    QLabel* message() const { return message_; }
    QPushButton* accept_button() const { return accept_; }
    QPushButton* reject_button() const { return reject_; }  // null without a reject label

private:
    QVBoxLayout* layout_;
    QLabel* message_;
    QPushButton* reject_ = nullptr;
    QPushButton* accept_;
};

// One line of text under a caption; accepts only while the trimmed text is not empty.
class InputDialog : public ChromeDialog {
    Q_OBJECT

public:
    InputDialog(const QString& title, const QString& label, QWidget* parent = nullptr, const QString& initial = {},
                int max_length = TEXT_LENGTH, const std::optional<QString>& accept_label = std::nullopt,
                int width = MESSAGE_WIDTH);

    // The field's text with surrounding white space removed.
    QString value() const;

    QVBoxLayout* body_layout() const { return layout_; }
    QLabel* caption() const { return caption_; }
    QLineEdit* field() const { return field_; }
    QPushButton* accept_button() const { return accept_; }
    QPushButton* reject_button() const { return reject_; }

private:
    void try_accept();

    QVBoxLayout* layout_;
    QLabel* caption_;
    QLineEdit* field_;
    QPushButton* reject_;
    QPushButton* accept_;
};

// The accent default button of a dialog, styled from the palette active at creation.
QPushButton* primary_button(const QString& label, QWidget* parent = nullptr);

// Blocking yes/no question; false when rejected, and false without showing anything inside a
// coroutine task.
bool confirm(QWidget* parent, const QString& title, const QString& body,
             const std::optional<QString>& yes = std::nullopt);

// Blocking one-line question: the trimmed value when accepted, else nothing.
std::optional<QString> prompt_text(QWidget* parent, const QString& title, const QString& label,
                                   const QString& initial = {}, int max_length = TEXT_LENGTH,
                                   const std::optional<QString>& accept = std::nullopt);

// Shows any dialog without a nested event loop and waits for it: true when it finishes
// Accepted; false when it finishes otherwise or is destroyed first. The caller keeps ownership.
QCoro::Task<bool> answer(QDialog* dialog);

// Awaited yes/no question; the dialog is scheduled for deletion afterwards, also when the waiting
// task is cancelled.
QCoro::Task<bool> ask(QWidget* parent, QString title, QString body, std::optional<QString> yes = std::nullopt);

// Awaited one-line question: the trimmed value when accepted, else nothing; the dialog is
// scheduled for deletion afterwards.
QCoro::Task<std::optional<QString>> ask_text(QWidget* parent, QString title, QString label, QString initial = {},
                                             int max_length = TEXT_LENGTH,
                                             std::optional<QString> accept = std::nullopt);

// A modal message with only its Close button, shown without waiting; it deletes itself when
// closed (a parentless one too, so it stays open after the caller has moved on).
void notice(QWidget* parent, const QString& title, const QString& body);

}  // namespace qv::chrome
