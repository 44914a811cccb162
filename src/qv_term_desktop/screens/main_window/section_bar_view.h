#pragma once

// The painted strip of section names below the main window's tabs. An underline that grows and
// fades shows the active section and the one under the pointer; action sections can be lit. The
// bar knows nothing of tabs: the window says what is active and lit, the bar reports clicks.

#include <QFont>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace qv::screens::main_window {

class SectionBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int STRIP_H = 36;
    static constexpr int LEFT = 16;
    static constexpr int GAP = 32;
    static constexpr int UNDERLINE_DROP = 4;
    static constexpr int ANIMATION_MS = 200;
    static constexpr double SPACING = 112.0;

    SectionBar(const QList<QPair<QString, QString>>& sections, const QString& active, const QStringList& actions = {},
               QWidget* parent = nullptr);
    ~SectionBar() override;

    QString active() const { return active_; }
    QStringList names() const;
    double progress(const QString& name) const;
    bool lit(const QString& name) const;
    QRect item_rect(const QString& name) const;
    // The full underline width, or (by default) the full width times the progress, rounded.
    int line_width(const QString& name, bool full = false) const;

    void set_active(const QString& name);
    void set_lit(const QString& name, bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Item {
        QString name;
        QString label;
        bool action = false;
        QRect rect;
        int full_width = 0;
        double progress = 0.0;
        bool lit = false;
        QVariantAnimation* animation = nullptr;
    };

    Item* find(const QString& name);
    const Item* find(const QString& name) const;
    Item* item_at(const QPoint& pos);
    void layout_items();
    void animate(Item& item, double end);
    void set_hover(Item* item);

    QList<std::shared_ptr<Item>> items_;
    QString active_;
    Item* hover_ = nullptr;
    QFont font_;
    QFont plain_font_;
};

}  // namespace qv::screens::main_window
