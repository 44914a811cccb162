#pragma once

// Small widgets that carry feedback and navigation: the status line under a screen, the toast
// that pops over a control and fades, the pager of a long table, the drag bar of a sliding panel
// and a section that folds away under its title.

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPropertyAnimation;

namespace qv::widgets {

// An idle text ("Online") and flashed messages, each held for a while before the idle text
// comes back.
class StatusLine : public QLabel {
    Q_OBJECT

public:
    static constexpr int HOLD_MS = 5000;

    explicit StatusLine(QWidget* parent = nullptr, int hold_ms = HOLD_MS);

    void set_idle(const QString& text);
    QString idle() const { return idle_; }
    void online();
    void offline();
    // Shows the text and (re)starts the hold; an empty text ends a hold at once.
    void flash(const QString& text);
    bool holding() const { return hold_.isActive(); }
    const QTimer& hold_timer() const { return hold_; }

private:
    QString idle_;
    QTimer hold_;
};

// A short message over a control that fades away by itself; deleted once closed.
class Toast : public QLabel {
    Q_OBJECT

public:
    static constexpr int HOLD_MS = 900;
    static constexpr int FADE_MS = 260;

    explicit Toast(const QString& text, QWidget* parent = nullptr);

    // Centred across the point (global coordinates), its bottom edge 10 px above it.
    void pop(const QPoint& point);
    QPropertyAnimation* fade() const { return fade_; }

private:
    QPropertyAnimation* fade_;
};

// The toast above the anchor's top edge at its centre, or at the point; shown already.
Toast* toast(const QString& text, QWidget* anchor = nullptr, const std::optional<QPoint>& at = std::nullopt);

// Page buttons of a long table in blocks of ten, with step and block navigation. The pager does
// not move by itself: the owner answers `page_changed` and calls `set_pages` again.
class PagerBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int page READ page)
    Q_PROPERTY(int pages READ pages)

public:
    explicit PagerBar(QWidget* parent = nullptr);

    int page() const { return page_; }
    int pages() const { return pages_; }
    // Stores the clamped page and page count, rebuilds the row when either changed, and returns
    // the page shown.
    int set_pages(int page, qsizetype total_items, int per_page);
    // The page-number buttons in order.
    QList<QPushButton*> page_buttons() const;
    // The four navigation buttons: ten back, back, forward, ten forward.
    QList<QPushButton*> nav_buttons() const { return nav_; }

signals:
    void page_changed(int page);

private:
    void rebuild();
    QPushButton* nav_button(const QString& glyph, const char* tip_key, int target, bool enabled);

    QHBoxLayout* row_;
    int page_ = 1;
    int pages_ = 1;
    std::optional<std::pair<int, int>> built_;
    QList<QPushButton*> numbers_;
    QList<QPushButton*> nav_;
};

// The 8 px bar by which a sliding panel is dragged.
class CurtainGrip : public QFrame {
    Q_OBJECT

public:
    explicit CurtainGrip(QWidget* parent = nullptr);

    std::function<void(double dy)> on_drag = [](double) {};
    std::function<void()> on_drag_end = [] {};

    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle(bool hovered);

    std::optional<double> last_y_;
    bool hovered_ = false;
    std::optional<std::pair<bool, QString>> styled_;
};

// A section whose content folds away under a clickable title.
class CollapsibleSection : public QWidget {
    Q_OBJECT

public:
    CollapsibleSection(const QString& title, QWidget* content, bool expanded = true, QWidget* corner = nullptr,
                       QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    QWidget* content() const { return content_; }

    QPushButton* toggle;

private:
    void apply();

    QString title_;
    QWidget* content_;
    bool expanded_;
};

}  // namespace qv::widgets
