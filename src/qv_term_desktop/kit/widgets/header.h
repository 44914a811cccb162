#pragma once

// The horizontal table header whose labels wrap, and the grip in the table's corner button with
// which the user sets the header's height.

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QPoint>
#include <QSize>

#include <optional>

class QAbstractButton;
class QTableView;

namespace qv::widgets {

class WrappingHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit WrappingHeader(QWidget* parent = nullptr, Qt::Alignment align = Qt::AlignCenter, int bottom_reserve = 0);

    // The tallest wrapped label plus the bottom reserve; the current height without sections.
    int auto_height() const;
    std::optional<int> manual_height() const { return manual_; }
    // None returns to the automatic height; a value is kept, but never below the font height + 4.
    void set_manual_height(std::optional<int> height);

    int bottom_reserve() const { return reserve_; }

    // Qt's state, saved with the plain alignment so the wrap flag never reaches the stored form.
    QByteArray saveState() const;
    // Applies a saved state, puts the wrap alignment back and refits; whether Qt accepted it.
    bool restoreState(const QByteArray& state);

signals:
    // The height the user chose with the grip; 0 means automatic.
    void heightChangedByUser(int height);

protected:
    QSize sectionSizeFromContents(int logical) const override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What laying out one label costs to learn, kept per text for the current font: every
    // column resize measures every label again, and most of them have not changed.
    struct LabelFit {
        int advance = -1;
        std::optional<QSize> one_line[2];  // Qt's size of the section, without / with the sort arrow
        QHash<int, int> wrapped;           // wrap width -> wrapped height
    };

    void refit();
    // The height of `text` wrapped into `wrap_width`, and its one-line advance, from the cache.
    LabelFit& label_fit(const QString& text) const;
    int wrapped_height(const QString& text, int wrap_width) const;
    // Qt's own size of the section on one line; from the cache when only its text decides it.
    QSize one_line_size(int logical, const QString& text) const;

    int reserve_;
    Qt::Alignment plain_;
    Qt::Alignment wrap_;
    std::optional<int> manual_;
    mutable QHash<QString, LabelFit> fits_;
    mutable QFont fits_font_;
};

// Height of the grip zone at the bottom of the corner button.
inline constexpr int GRIP_ZONE = 5;

// Watches the corner button of a table with a WrappingHeader: a drag in its bottom zone sets the
// header height, a double-click there makes it automatic again.
class HeaderGrip : public QObject {
    Q_OBJECT

public:
    HeaderGrip(QAbstractButton* corner, WrappingHeader* header);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool in_zone(const QPoint& pos) const;

    QAbstractButton* corner_;
    WrappingHeader* header_;
    std::optional<int> origin_;
    int press_height_ = 0;
};

// The corner button where the two headers of a table meet, or null.
QAbstractButton* corner_button(QTableView* table);

// Installs the grip when the table's header is a WrappingHeader and the table has a corner
// button; otherwise does nothing. Returns the grip or null.
HeaderGrip* enable_header_height_grip(QTableView* table);

}  // namespace qv::widgets
