#pragma once

// A light pop-up list made of widget rows (check boxes that toggle without closing the list,
// exchange marks, an active-row highlight, small trailing buttons) and a button that looks like
// an input field and opens such a list, built afresh by its owner's hook on every click.

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace qv::widgets {

inline constexpr int ROW_H = 26;
inline constexpr int BOX = 14;
inline constexpr int MARK = 16;
inline constexpr int GUTTER = 26;
inline constexpr int PLAIN_GUTTER = 10;
inline constexpr int TEXT_RIGHT = 6;
inline constexpr int TRAILING = 22;
inline constexpr int TRAILING_GLYPH = 13;
inline constexpr int MIN_HEIGHT = 120;
inline constexpr int MARGIN = 4;
inline constexpr int SCREEN_GAP = 4;
inline constexpr int FIELD_INSETS = 8 + 22 + 2;
inline constexpr int COMPACT_INSETS = 4 + 18 + 2;

// A small icon button at the end of a row: glyph, tooltip, action.
struct Trailing {
    QString icon_name;
    QString tooltip;
    std::function<void()> callback;
};

class PopupRow;

struct RowOptions {
    std::optional<bool> check;  // none: no check box
    QPixmap brand;              // exchange mark, drawn after the box
    QString icon_name;
    std::function<void(PopupRow*)> on_click;
    std::function<void(bool)> on_check;  // receives the wanted state
    QList<Trailing> trailing;
    bool active = false;
    QVariant value;
};

class PopupRow : public QWidget {
    Q_OBJECT

public:
    explicit PopupRow(const QString& text, RowOptions options = {}, QWidget* parent = nullptr);

    QVariant value;
    QLabel* label;
    QList<QPushButton*> buttons;

    QString text() const;
    bool has_check() const { return check_.has_value(); }
    bool checked() const { return check_.value_or(false); }
    bool active() const { return active_; }
    bool hovered() const { return hovered_; }
    // The x at which the label starts.
    int gutter() const { return gutter_; }

    void set_checked(bool on);
    void set_active(bool on);
    void click();
    // With a check callback: asks for the opposite state (the box itself changes only when the
    // owner calls set_checked); without one, the same as click.
    void click_check();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<bool> check_;
    QPixmap brand_;
    QString icon_name_;
    std::function<void(PopupRow*)> on_click_;
    std::function<void(bool)> on_check_;
    bool active_;
    bool hovered_ = false;
    int gutter_;
};

struct ItemOptions {
    bool active = false;
    std::optional<bool> check;
    std::function<void(bool)> on_check;
    QList<Trailing> trailing;
    QVariant value;
};

// The inputs and the result of placing a list under (or over) its anchor, all in global
// coordinates; `area` is the available area of the anchor's screen.
struct Placement {
    QRect geometry;
    bool above = false;
    bool scrolls = false;
};
Placement place(const QRect& anchor, const QSize& content, int min_width, const QRect& area, int scrollbar_width);

class PopupList : public QFrame {
    Q_OBJECT

public:
    explicit PopupList(QWidget* anchor, int min_width = 0);

    PopupRow* add_action(const QString& text, std::function<void()> callback,
                         const QString& icon_name = QStringLiteral("plus"));
    PopupRow* add_check(const QString& text, const QVariant& value, bool checked,
                        std::function<void(const QVariant&, bool)> on_toggle = {}, const QString& brand = {});
    PopupRow* add_item(const QString& text, std::function<void()> callback, ItemOptions options = {});
    void add_separator();

    QVariantList checked_values() const;
    PopupRow* row_for(const QVariant& value) const;
    const QList<PopupRow*>& rows() const { return rows_; }
    QWidget* body() const { return body_; }
    QWidget* anchor() const { return anchor_; }

    // Sizes, places and shows the list; returns where it went.
    Placement popup();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    PopupRow* append(PopupRow* row);

    QPointer<QWidget> anchor_;
    int min_width_;
    QWidget* body_;
    QVBoxLayout* body_layout_;
    QList<PopupRow*> rows_;
};

// A push button drawn as an input field with a chevron, opening a list that `build` fills.
class PickerField : public QPushButton {
    Q_OBJECT

public:
    explicit PickerField(const QString& text = {}, const QString& tooltip = {}, int min_width = 0, bool compact = false,
                         QWidget* parent = nullptr);

    std::function<void(PopupList*)> build = [](PopupList*) {};
    QPointer<PopupList> popup;

    PopupList* open();
    bool compact() const { return compact_; }
    // The text as painted: elided before the chevron.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int min_width_;
    bool compact_;
};

}  // namespace qv::widgets
