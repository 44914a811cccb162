#pragma once

// The cell delegates of the kit's tables. Every delegate of this family derives from
// WordWrapDelegate: its outer paint fills the item's background brush once and then calls the
// overridable `draw`, so derived delegates never paint a second fill.

#include "qv_term_desktop/kit/widgets/cell_text.h"
#include "qv_term_desktop/kit/widgets/item_roles.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <utility>

class QAbstractItemView;
class QTableView;
class QTableWidget;

namespace qv::widgets {

// Dynamic property on a table: rows keep one fixed height and cell text is elided, not wrapped.
inline constexpr const char* FIXED_ROWS_PROPERTY = "qvFixedRows";

// Room taken from a cell's width for its text; half of it is the left inset of drawn lines.
inline constexpr int CELL_TEXT_PAD = 8;
inline constexpr int BRAND_LINE_GAP = 4;
inline constexpr int LEG_GAP = 6;
inline constexpr int LEG_SLACK = 4;
inline constexpr int MARK_MIN = 8;
inline constexpr int MARK_MAX = 16;

class WordWrapDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Reads the fixed-row mark of a widget parent once, here.
    explicit WordWrapDelegate(QObject* parent = nullptr, bool exact = false);

    // Fills the background, then draws. Not for overriding: override `draw`. Called again from
    // inside a drawing step, it runs the base drawing only (no second fill).
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const final;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    bool wraps() const { return wrap_; }
    // The text pad the size hint uses: 8, or with exact the view's own, measured once.
    int text_pad() const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    // The cell without the background fill. The base draws the standard cell, or in fixed-row
    // mode each line of a multi-line text on its own.
    virtual void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The item drawn by the style (selection, icon) with its text left out; returns the
    // initialised option with the text it had.
    QStyleOptionViewItem draw_without_text(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const;

private:
    // What a cell's measured size depends on besides the style sheets.
    struct SizeKey {
        QString text;
        QFont font;  // compared and hashed as it is: its key text is slow to build
        int width;
        bool no_height;
        bool icon;
        int check;
        int align;
        QSize decoration;
        int features;
        friend bool operator==(const SizeKey&, const SizeKey&) = default;
    };
    friend size_t qHash(const SizeKey& key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.text, key.font, key.width, key.no_height, key.icon, key.check, key.align,
                          key.decoration.width(), key.decoration.height(), key.features);
    }
    QSize measure(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // A line elided at the right to the width, remembered: fixed rows draw the same lines again.
    QString elided(const QFontMetrics& metrics, const QFont& font, const QString& line, int width) const;
    struct ElideKey {
        QString text;
        QFont font;
        int width;
        friend bool operator==(const ElideKey&, const ElideKey&) = default;
    };
    friend size_t qHash(const ElideKey& key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.text, key.font, key.width);
    }
    // The option as initStyleOption makes it, but with the text not yet fitted to the cell.
    void prepare(QStyleOptionViewItem* option, const QModelIndex& index) const;
    QString fitted(const QStyleOptionViewItem& option) const;
    // Forgets what was measured and laid out when a style sheet the cells are drawn with changed.
    void follow_sheets(const QWidget* widget) const;

    bool wrap_;
    bool exact_;
    mutable std::optional<int> pad_;
    mutable bool background_done_ = false;
    // Row fitting measures every cell of a changed row again; most of them did not change, so
    // their sizes are kept, until a style sheet changes.
    mutable QHash<SizeKey, QSize> sizes_;
    mutable std::pair<const QChar*, const QChar*> sheets_{nullptr, nullptr};
    // Repaints draw mostly texts drawn before: their layouts are kept.
    mutable CellTextCache texts_;
    mutable QHash<ElideKey, QString> elided_;
};

// The cell's text colour and selected-text colour after initialisation.
QColor cell_text_color(const QStyleOptionViewItem& option);
QColor cell_selected_text_color(const QStyleOptionViewItem& option);

// Keeps lines that fit, or that word wrapping can break (their widest word fits), and elides
// the others at the right. The number of lines never changes.
QString fit_text(const QString& text, const QFontMetrics& metrics, int width);
// The font a cell is drawn in: the item's font role resolved against the option's font.
QFont cell_font(const QStyleOptionViewItem& option, const QModelIndex& index);
// The room the view's style takes from a cell's width around its text.
int cell_text_pad(QAbstractItemView* view);
// The width the column needs so its widest single word never breaks; 0 for an empty column.
int word_floor(QTableView* table, int column);
// Fills the rectangle with the item's background brush, if it has one.
void fill_cell_background(QPainter* painter, const QRect& rect, const QModelIndex& index);

// Walks the rows of a column and writes value_of(row) into the role of each item whose value
// differs; rows without an item are skipped.
void set_column_role(QTableWidget* table, int col, int role, const std::function<QVariant(int row)>& value_of);
// The device pixel ratio of a widget, 1 when it reports none.
double pixel_ratio(const QWidget* widget);

struct LineLayout {
    double step = 0;
    double top = 0;
};
// Lines spaced by the line spacing, squeezed to fit the cell, the block centred vertically.
LineLayout line_layout(const QRect& rect, int count, const QFontMetricsF& metrics);
// The index of the line at y, kept within 0 … count − 1.
int line_at(const QRect& rect, int count, const QFontMetricsF& metrics, double y);

// One line's colour ("#rrggbb"), or none (an empty text counts as none).
using LineColorFn = std::function<std::optional<QString>(const QString& line)>;

// Draws each line of a cell in the colour color_of gives it, bold when coloured.
class LineColorDelegate : public WordWrapDelegate {
    Q_OBJECT

public:
    LineColorDelegate(QObject* parent, LineColorFn color_of);

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    LineColorFn color_of_;
};

void color_lines(QTableView* table, const QList<int>& columns, const LineColorFn& color_of);

// Draws an exchange mark before each line of a cell whose codes match its lines.
class BrandLinesDelegate : public WordWrapDelegate {
    Q_OBJECT

public:
    explicit BrandLinesDelegate(QObject* parent = nullptr);

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

BrandLinesDelegate* brand_lines(QTableView* table, int column);
void set_brand_lines(QTableWidget* table, int col, const QList<QStringList>& codes);

}  // namespace qv::widgets
