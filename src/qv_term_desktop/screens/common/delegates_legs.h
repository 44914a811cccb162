#pragma once

// Cells that describe the legs of a binding, one line per leg (role in its colour, exchange
// mark, instrument label), and the handler that makes the labels links.

#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>
#include <utility>

class QTableView;
class QTableWidget;

namespace qv::screens::common {

using text::LegLine;
using LegLines = QList<LegLine>;
// A hovered leg label: (row, line index).
using LegHover = std::pair<int, int>;

class LegLinesDelegate : public widgets::WordWrapDelegate {
    Q_OBJECT

public:
    // The layout of one leg line inside a cell.
    struct Geom {
        QString role;  // elided
        QString color;
        QRect role_rect;
        QPixmap glyph;  // null without a mark
        QRect mark_rect;
        QString label;  // elided
        QRect label_rect;
    };

    explicit LegLinesDelegate(QObject* parent = nullptr);

    // Stores the new hover and returns the previous one.
    std::optional<LegHover> set_hover(std::optional<LegHover> hover);
    std::optional<LegHover> hover() const { return hover_; }

    QList<Geom> geometry(const QStyleOptionViewItem& option, const LegLines& legs, bool dark, double ratio) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct SizeKey {
        QFont font;
        QString legs;  // what of the legs the size depends on
        friend bool operator==(const SizeKey&, const SizeKey&) = default;
    };
    friend size_t qHash(const SizeKey& key, size_t seed) noexcept { return qHashMulti(seed, key.font, key.legs); }

    std::optional<LegHover> hover_;
    mutable QHash<SizeKey, QSize> sizes_;
};

// The legs an item holds (empty when none).
LegLines legs_of(const QModelIndex& index);

LegLinesDelegate* leg_lines(QTableView* table, int column);
void set_leg_lines(QTableWidget* table, int col, const QList<LegLines>& rows);

// (row, leg line) -> the link to open, or none.
using LinkResolver = std::function<std::optional<QString>(int row, int line)>;

struct LegLink {
    int row = 0;
    int line = 0;
    QString link;
};

// Makes the leg labels of one column links: hover underline, pointing-hand cursor, and a left
// click (press and release less than 4 px apart) opens the link. It never consumes an event.
class LegLinkHandler : public QObject {
    Q_OBJECT

public:
    LegLinkHandler(QTableView* table, int column, LegLinesDelegate* delegate, LinkResolver resolver);

    // The link under a viewport point, if any.
    std::optional<LegLink> link_at(const QPoint& pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void change_hover(std::optional<LegHover> hover);

    QTableView* table_;
    const QObject* viewport_;  // the watched viewport, compared only
    int column_;
    LegLinesDelegate* delegate_;
    LinkResolver resolver_;
    std::optional<QPoint> press_;
};

// Throws std::invalid_argument when the column does not carry a LegLinesDelegate.
LegLinkHandler* enable_leg_links(QTableView* table, int col, LinkResolver resolver);

}  // namespace qv::screens::common
