#pragma once

// The widgets of the screener's results table: the action cell of a row, the band that closes a
// related block, the row-number header that marks the lines of a block, and the limit overlay
// with its Buy button.

#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace qv::widgets {
class IconButton;
}

namespace qv::screens::screener {

inline constexpr int ACTION_BUTTON = 24;

class ActionCell : public QWidget {
    Q_OBJECT

public:
    ActionCell(QString key, bool child, QWidget* parent = nullptr);

    std::function<void(const QString&)> on_trade;
    std::function<void(const QString&)> on_star;
    std::function<void(const QString&)> on_bell;
    std::function<void(const QString&)> on_chevron;

    const QString& key() const { return key_; }
    bool child() const { return child_; }

    // Each setter changes its button only when the value changed.
    void set_trade(bool enabled, const QString& tip);
    void set_favorite(bool favorite, const QString& lock);
    void set_alert_lock(const QString& lock);
    void set_chevron(bool enabled, const QString& tip, bool expanded);

    widgets::IconButton* trade_button() const { return trade_; }
    widgets::IconButton* star_button() const { return star_; }
    widgets::IconButton* bell_button() const { return bell_; }
    widgets::IconButton* chevron_button() const { return chevron_; }  // null in a child row

private:
    QString key_;
    bool child_;
    widgets::IconButton* chevron_ = nullptr;
    widgets::IconButton* trade_;
    widgets::IconButton* star_;
    widgets::IconButton* bell_;
    std::optional<std::pair<bool, QString>> star_state_;
    std::optional<QString> bell_state_;
};

// Row numbers; the sections of a related block's lines get the band colour but for a 2 px strip
// at their right edge.
class RowNumbers : public QHeaderView {
    Q_OBJECT

public:
    explicit RowNumbers(QHeaderView* old, QWidget* parent);
    QString band;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override;
};

class LimitOverlay : public QFrame {
    Q_OBJECT

public:
    explicit LimitOverlay(QWidget* parent = nullptr);

    std::function<void()> on_buy;

    // True when the text changed.
    bool set_text(const QString& text);
    QString text() const;
    void set_buy_shown(bool shown);
    QPushButton* buy_button() const { return buy_; }
    void restyle();

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* text_;
    QPushButton* buy_;
    QString styled_for_;
};

}  // namespace qv::screens::screener
