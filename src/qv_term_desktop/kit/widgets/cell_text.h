#pragma once

// A cell's text drawn exactly as the item style draws it, from a layout that is kept. The style
// shapes a cell's text several times for every paint (to size it, to elide it, to draw it); a
// table of live values repaints hundreds of cells at a time, most of them with a text drawn
// before, so each text is laid out once per font, size, alignment and state and then only drawn.

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStyleOptionViewItem>

#include <functional>
#include <memory>

class QPainter;
class QTextLayout;

namespace qv::widgets {

// Whether the text of an initialised item is one this drawing handles: left to right, without
// icon, check box or editor. The style draws any other item whole.
bool plain_text_item(const QStyleOptionViewItem& option);

class CellTextCache {
public:
    // What an item's text and its place in the cell depend on.
    struct Key {
        QString text;  // the item's text before the cell fitted it
        QFont font;
        QSize size;
        int align = 0;
        int elide = 0;
        int features = 0;
        int state = 0;
        int position = 0;
        const void* style = nullptr;
        friend bool operator==(const Key&, const Key&) = default;
    };

    static Key key_of(const QStyleOptionViewItem& option);

    // Draws the text of a plain item, initialised but for its text fitting, which `fit` does to
    // a copy when the text is not known yet. The background and frame are drawn already.
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const std::function<QString()>& fit);

    // Forgets every layout (a style sheet changed).
    void clear() { entries_.clear(); }
    qsizetype size() const { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<const QTextLayout> layout;  // null for a text that draws nothing
        QPointF offset;                             // from the cell's top left
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.text, key.font, key.size.width(), key.size.height(), key.align, key.elide,
                          key.features, key.state, key.position, key.style);
    }
    static Entry lay_out(const QStyleOptionViewItem& option);

    QHash<Key, Entry> entries_;
};

}  // namespace qv::widgets
