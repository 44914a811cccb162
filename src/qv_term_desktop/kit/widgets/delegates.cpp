/*
 * Paints and measures table cells whose text may wrap, hold several lines, or carry a colour or a
 * brand mark per line. WordWrapDelegate::paint fills the cell's own background and then calls the
 * virtual draw, which the other delegates override; they let the style draw the cell without its
 * text, place the lines themselves, and fall back to the base draw when they have nothing to add.
 * Line positions come from line_layout, which line_at inverts for the pointer. Sizes, elided lines
 * and text layouts are cached in the delegate, and follow_sheets must run before the size and
 * layout caches are used.
 */
#include "qv_term_desktop/kit/widgets/delegates.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace qv::widgets {

namespace {

// Disabled is tested first, so a disabled cell in an inactive window still gets the disabled
// colours.
QPalette::ColorGroup group_of(const QStyleOptionViewItem& o)
{
    if (!(o.state & QStyle::State_Enabled)) return QPalette::Disabled;
    if (!(o.state & QStyle::State_Active)) return QPalette::Inactive;
    return QPalette::Normal;
}

QStyle* style_of(const QStyleOptionViewItem& o)
{
    return o.widget ? o.widget->style() : QApplication::style();
}

const QRegularExpression& blanks()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

// A brush without a style counts as none, so a default QBrush stored under a role neither fills
// nor recolours anything.
bool has_brush(const QVariant& value)
{
    return value.canConvert<QBrush>() && qvariant_cast<QBrush>(value).style() != Qt::NoBrush;
}

// Reaches the view's own option initialisation, which Qt keeps protected.
struct ViewAccess : QAbstractItemView {
    using QAbstractItemView::initViewItemOption;
};

}  // namespace

double pixel_ratio(const QWidget* widget)
{
    const double r = widget ? widget->devicePixelRatioF() : 1.0;
    return r > 0 ? r : 1.0;
}

QColor cell_text_color(const QStyleOptionViewItem& option)
{
    return option.palette.color(group_of(option), QPalette::Text);
}

QColor cell_selected_text_color(const QStyleOptionViewItem& option)
{
    return option.palette.color(group_of(option), QPalette::HighlightedText);
}

// ---- WordWrapDelegate ----

WordWrapDelegate::WordWrapDelegate(QObject* parent, bool exact) : QStyledItemDelegate(parent), exact_(exact)
{
    // The property is read just once, here, so it has to be set on the table before the delegate
    // is made.
    auto* widget = qobject_cast<QWidget*>(parent);
    wrap_ = !(widget && widget->property(FIXED_ROWS_PROPERTY).toBool());
}

void WordWrapDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (background_done_) {
        // A paint called from inside a drawing step is the base drawing; going through the
        // overridable step again would recurse without end.
        WordWrapDelegate::draw(painter, option, index);
        return;
    }
    // Stays true for as long as draw runs; Reset lowers it on every way out, including an
    // exception, or the next cell would lose its background and its overridden draw.
    background_done_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{background_done_};
    fill_cell_background(painter, option.rect, index);
    draw(painter, option, index);
}

// Qt's own paint and sizeHint call this, so they see the fitted text too. The drawing steps here
// call prepare instead and fit the text themselves where they need it.
void WordWrapDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    prepare(option, index);
    if (wrap_) option->text = fitted(*option);
}

QString WordWrapDelegate::fitted(const QStyleOptionViewItem& option) const
{
    return fit_text(option.text, QFontMetrics(option.font), option.rect.width() - CELL_TEXT_PAD);
}

void WordWrapDelegate::prepare(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The qualified call keeps out this class's override, which would call prepare again.
    QStyledItemDelegate::initStyleOption(option, index);
    if (wrap_) {
        option->textElideMode = Qt::ElideNone;
        option->features |= QStyleOptionViewItem::WrapText;
    } else {
        option->textElideMode = Qt::ElideRight;
    }
    // Without the focus state the style draws no focus frame around the current cell.
    option->state &= ~QStyle::State_HasFocus;
    // The outer paint has filled the background already; the style must not fill it again.
    option->backgroundBrush = QBrush();
    const QVariant fg = index.data(Qt::ForegroundRole);
    // The base class applies the item's foreground to normal text only; repeating it for
    // highlighted text keeps the cell's own colour while it is selected.
    if (has_brush(fg)) option->palette.setBrush(QPalette::HighlightedText, qvariant_cast<QBrush>(fg));
}

// Lets the style draw everything but the text and returns the prepared option with the text put
// back, so callers can take the font, palette and alignment from it for the lines they draw
// themselves.
QStyleOptionViewItem WordWrapDelegate::draw_without_text(QPainter* painter, const QStyleOptionViewItem& option,
                                                         const QModelIndex& index) const
{
    QStyleOptionViewItem o = option;
    prepare(&o, index);  // not fitted: the text is not drawn
    const QString text = o.text;
    o.text.clear();
    style_of(o)->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
    o.text = text;
    return o;
}

void WordWrapDelegate::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Wrapping cells, the common case, are one block of text without splitting it.
    const QStringList lines = wrap_ ? QStringList() : index.data(Qt::DisplayRole).toString().split(u'\n');
    // A wrapping cell has an empty list here and a fixed-row cell with a single line has one
    // entry, so both take this path; just a fixed-row cell with line feeds goes on to be drawn
    // line by line.
    if (lines.size() < 2) {
        // The style draws the cell without its text, and the text is drawn as the style would
        // from a layout kept for it.
        QStyleOptionViewItem o = option;
        prepare(&o, index);
        if (!plain_text_item(o)) {
            // Qt's paint gets the untouched option and prepares it again through initStyleOption.
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Has to come before texts_ is used, since a changed style sheet makes the kept layouts
        // stale.
        follow_sheets(o.widget);
        QStyleOptionViewItem bare = o;
        bare.text.clear();
        style_of(o)->drawControl(QStyle::CE_ItemViewItem, &bare, painter, o.widget);
        texts_.draw(painter, o, [this, &o] { return wrap_ ? fitted(o) : o.text; });
        return;
    }
    const QStyleOptionViewItem o = draw_without_text(painter, option, index);
    const QFontMetrics fm(o.font);
    const LineLayout layout = line_layout(o.rect, int(lines.size()), QFontMetricsF(o.font));
    const int room = std::max(0, o.rect.width() - CELL_TEXT_PAD);
    const Qt::Alignment align = (o.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    painter->save();
    painter->setPen((o.state & QStyle::State_Selected) ? cell_selected_text_color(o) : cell_text_color(o));
    painter->setFont(o.font);
    // Each line is elided by itself to the same room, so a long line does not disturb its
    // neighbours.
    for (int i = 0; i < lines.size(); ++i) {
        const QRect r(o.rect.left() + CELL_TEXT_PAD / 2, int(layout.top + i * layout.step), room, int(layout.step));
        painter->drawText(r, int(align), elided(fm, o.font, lines[i], room));
    }
    painter->restore();
}

// The cache key holds the font but not the metrics, so the metrics passed in must belong to that
// font. The result depends on nothing else but the line and the width, which is why follow_sheets
// leaves this cache alone.
QString WordWrapDelegate::elided(const QFontMetrics& metrics, const QFont& font, const QString& line, int width) const
{
    ElideKey key{line, font, width};
    if (const auto it = elided_.constFind(key); it != elided_.constEnd()) return *it;
    QString text = metrics.elidedText(line, Qt::ElideRight, width);
    // Dropping the whole cache at the limit bounds its memory without tracking which entries are
    // in use; it simply fills again.
    if (elided_.size() >= 4000) elided_.clear();
    elided_.insert(std::move(key), text);
    return text;
}

// With exact_ set, the padding is asked of the parent view's style on the first call and then
// kept; a parent that is not an item view gets the fixed padding.
int WordWrapDelegate::text_pad() const
{
    if (!exact_) return CELL_TEXT_PAD;
    if (!pad_) {
        auto* view = qobject_cast<QAbstractItemView*>(parent());
        pad_ = view ? cell_text_pad(view) : CELL_TEXT_PAD;
    }
    return *pad_;
}

void WordWrapDelegate::follow_sheets(const QWidget* widget) const
{
    // Compares the addresses of the sheets' characters rather than their text, which keeps the
    // check cheap enough to run for each cell painted or measured.
    const std::pair<const QChar*, const QChar*> sheets{qApp ? qApp->styleSheet().constData() : nullptr,
                                                       widget ? widget->styleSheet().constData() : nullptr};
    if (sheets == sheets_) return;
    sizes_.clear();
    texts_.clear();
    sheets_ = sheets;
}

QSize WordWrapDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    follow_sheets(option.widget);
    // The key has to hold whatever measure depends on: an input left out would let one cell get
    // the size of another. A check state of -1 stands for a cell without a check box.
    SizeKey key{index.data(Qt::DisplayRole).toString(),
                cell_font(option, index),
                option.rect.width(),
                option.rect.height() == 0,
                index.data(Qt::DecorationRole).isValid(),
                index.data(Qt::CheckStateRole).isValid() ? index.data(Qt::CheckStateRole).toInt() : -1,
                index.data(Qt::TextAlignmentRole).toInt(),
                option.decorationSize,
                int(option.features)};
    const auto it = sizes_.constFind(key);
    if (it != sizes_.constEnd()) return *it;
    const QSize size = measure(option, index);
    if (sizes_.size() >= 20000) sizes_.clear();
    sizes_.insert(std::move(key), size);
    return size;
}

// Takes the style's size and raises its height to that of the text wrapped at the cell's width,
// never lowering it. The 100000 is merely a height no text is expected to reach, so that it does
// not limit the wrapping.
QSize WordWrapDelegate::measure(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) return size;
    // At least one pixel, because a column narrower than its padding would give a negative width.
    const int width = std::max(1, option.rect.width() - text_pad());
    const int height = QFontMetrics(cell_font(option, index))
                           .boundingRect(QRect(0, 0, width, 100000), Qt::AlignLeft | Qt::TextWordWrap, text)
                           .height() +
                       CELL_TEXT_PAD;
    size.setHeight(std::max(size.height(), height));
    return size;
}

// ---- free functions ----

QString fit_text(const QString& text, const QFontMetrics& metrics, int width)
{
    // With no width to fit into, the text is returned whole rather than elided to nothing.
    if (text.isEmpty() || width <= 0) return text;
    // Item views hand the delegate its text with line separators in place of line feeds.
    const QChar separator = text.contains(QChar::LineSeparator) ? QChar(QChar::LineSeparator) : QChar(u'\n');
    QStringList lines = text.split(separator);
    bool elided = false;
    for (QString& line : lines) {
        if (metrics.horizontalAdvance(line) <= width) continue;
        const QStringList words = line.split(blanks(), Qt::SkipEmptyParts);
        int widest = 0;
        for (const QString& w : words) widest = std::max(widest, metrics.horizontalAdvance(w));
        // Wrapping can break a line between words but not inside one. At a width of 50, words of
        // 30 and 40 are left to wrap, while a word of 60 has its whole line elided. A line of
        // blanks alone has no word to break at and is elided as well.
        if (!words.isEmpty() && widest <= width) continue;
        line = metrics.elidedText(line, Qt::ElideRight, width);
        elided = true;
    }
    // Runs for every painted cell: a text that fits is handed back as it is, not rebuilt.
    return elided ? lines.join(separator) : text;
}

QFont cell_font(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The font the item's style option gets: the item's own font over the view's.
    const QVariant font = index.data(Qt::FontRole);
    // Attributes the item's font leaves unset are taken from the view's, so an item that sets just
    // bold keeps the view's family and size.
    return font.isValid() && !font.isNull() ? qvariant_cast<QFont>(font).resolve(option.font) : option.font;
}

// Asks the style for the text area of a trial cell 1000 pixels wide and returns what is missing
// from it, plus the margin on both sides. With a text area of 990 and a focus margin of 2, the
// margin used is 3 and the result 1000 - 990 + 6 = 16. The view must not be null.
int cell_text_pad(QAbstractItemView* view)
{
    QStyleOptionViewItem opt;
    (view->*(&ViewAccess::initViewItemOption))(&opt);
    opt.rect = QRect(0, 0, 1000, 40);
    opt.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::WrapText;
    QStyle* style = view->style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return 1000 - text.width() + 2 * margin;
}

// Finds the narrowest width at which no word in the column has to break. It reads every row of the
// model, so its cost grows with the table.
int word_floor(QTableView* table, int column)
{
    int widest = -1;
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, column);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        const QVariant font = index.data(Qt::FontRole);
        const QFontMetrics fm(font.isValid() ? qvariant_cast<QFont>(font) : table->font());
        // Tells a cell of blanks alone, which still needs its padding, from a column without text,
        // where widest stays at -1 and the result is 0.
        widest = std::max(widest, 0);
        for (const QString& w : text.split(blanks(), Qt::SkipEmptyParts)) {
            widest = std::max(widest, fm.horizontalAdvance(w));
        }
    }
    if (widest < 0) return 0;
    return widest + cell_text_pad(table) + 1;
}

void fill_cell_background(QPainter* painter, const QRect& rect, const QModelIndex& index)
{
    const QVariant value = index.data(Qt::BackgroundRole);
    if (!has_brush(value)) return;
    painter->fillRect(rect, qvariant_cast<QBrush>(value));
}

void set_column_role(QTableWidget* table, int col, int role, const std::function<QVariant(int row)>& value_of)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* item = table->item(row, col);
        if (!item) continue;
        const QVariant value = value_of(row);
        // Writing just the values that differ spares the change signal, which would otherwise
        // cause a repaint and, in a table bound to ColumnStore, possibly a new fit.
        if (item->data(role) != value) item->setData(role, value);
    }
}

// Centres the block of lines and squeezes the step when they don't fit. For a cell at top 100 with
// three lines of spacing 16, a height of 60 gives step 16 and top 106; a height of 30 gives step
// 10 and top 100, so the lines overlap but stay in the cell. A count of 0 is treated as 1, which
// avoids dividing by zero.
LineLayout line_layout(const QRect& rect, int count, const QFontMetricsF& metrics)
{
    const int n = std::max(1, count);
    const double step = std::min(metrics.lineSpacing(), rect.height() / double(n));
    return {step, rect.top() + (rect.height() - step * n) / 2.0};
}

int line_at(const QRect& rect, int count, const QFontMetricsF& metrics, double y)
{
    const LineLayout layout = line_layout(rect, count, metrics);
    // A cell without height has a step of 0, which must not be divided by.
    if (layout.step <= 0) return 0;
    const int i = int(std::floor((y - layout.top) / layout.step));
    return std::clamp(i, 0, std::max(0, count - 1));
}

// ---- LineColorDelegate ----

LineColorDelegate::LineColorDelegate(QObject* parent, LineColorFn color_of)
    : WordWrapDelegate(parent), color_of_(std::move(color_of))
{}

void LineColorDelegate::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QStringList lines = index.data(Qt::DisplayRole).toString().split(u'\n');
    QList<QString> colors;
    bool any = false;
    for (const QString& line : lines) {
        // A missing colour function, no result and an empty name all mean an uncoloured line.
        const std::optional<QString> c = color_of_ ? color_of_(line) : std::nullopt;
        colors.append(c.value_or(QString()));
        any = any || !colors.back().isEmpty();
    }
    // With no coloured line the base drawing takes over, so wrapping and eliding apply; one
    // coloured line is enough to have all lines drawn here, centred and unwrapped.
    if (!any) {
        WordWrapDelegate::draw(painter, option, index);
        return;
    }
    const QStyleOptionViewItem o = draw_without_text(painter, option, index);
    const LineLayout layout = line_layout(o.rect, int(lines.size()), QFontMetricsF(o.font));
    QFont bold = o.font;
    bold.setBold(true);
    painter->save();
    for (int i = 0; i < lines.size(); ++i) {
        const bool colored = !colors[i].isEmpty();
        painter->setFont(colored ? bold : o.font);
        painter->setPen(colored ? QColor(colors[i]) : cell_text_color(o));
        const QRect r(o.rect.left(), int(layout.top + i * layout.step), o.rect.width(), int(layout.step));
        painter->drawText(r, Qt::AlignCenter, lines[i]);
    }
    painter->restore();
}

void color_lines(QTableView* table, const QList<int>& columns, const LineColorFn& color_of)
{
    // Each column gets a delegate of its own with the table as parent; the view does not take
    // ownership of a delegate, so it is the parent that frees it.
    for (int col : columns) table->setItemDelegateForColumn(col, new LineColorDelegate(table, color_of));
}

// ---- BrandLinesDelegate ----

BrandLinesDelegate::BrandLinesDelegate(QObject* parent) : WordWrapDelegate(parent)
{}

void BrandLinesDelegate::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QStringList codes = index.data(BRAND_LINES_ROLE).toStringList();
    const QStringList lines = index.data(Qt::DisplayRole).toString().split(u'\n');
    // Codes pair with lines by position, so a list of another length can't be matched and the cell
    // is drawn without marks.
    if (codes.isEmpty() || codes.size() != lines.size()) {
        WordWrapDelegate::draw(painter, option, index);
        return;
    }
    const QStyleOptionViewItem o = draw_without_text(painter, option, index);
    const QFontMetrics fm(o.font);
    const LineLayout layout = line_layout(o.rect, int(lines.size()), QFontMetricsF(o.font));
    const int step = int(layout.step);
    // The mark follows the line step with a pixel free above and below, within its fixed limits.
    const int mark = std::clamp(step - 2, MARK_MIN, MARK_MAX);
    const bool dark = design::colors().dark;
    const double ratio = pixel_ratio(o.widget);
    const int min_text = fm.horizontalAdvance(QStringLiteral("WWWW…"));
    painter->save();
    painter->setPen(cell_text_color(o));
    painter->setFont(o.font);
    for (int i = 0; i < lines.size(); ++i) {
        const QPixmap glyph = codes[i].isEmpty() ? QPixmap() : design::brand_pixmap(codes[i], dark, mark, ratio);
        const bool has_glyph = !glyph.isNull();
        const int glyph_w = has_glyph ? mark + BRAND_LINE_GAP : 0;
        const int room = std::max(0, o.rect.width() - glyph_w - CELL_TEXT_PAD);
        // When less room than min_text remains beside a mark, the text is dropped and the mark
        // stands alone; a line without a mark keeps its elided text however narrow the cell.
        const QString text = has_glyph && room < min_text ? QString() : fm.elidedText(lines[i], Qt::ElideRight, room);
        const int advance = fm.horizontalAdvance(text);
        const int block = advance + glyph_w;
        // Mark and text are centred as one block: with a left edge of 0, a width of 100, a text of
        // 40 and 20 for the mark and its gap, the mark starts at 20 and the text at 40. A block
        // wider than the cell starts at the left edge.
        int x = std::max(o.rect.left(), o.rect.left() + (o.rect.width() - block) / 2);
        const int y = int(layout.top + i * layout.step);
        if (has_glyph) {
            painter->drawPixmap(QRect(x, y + (step - mark) / 2, mark, mark), glyph);
            x += glyph_w;
        }
        painter->drawText(QRect(x, y, advance + 2, step), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter->restore();
}

// The delegate belongs to the table and draws plain cells until set_brand_lines gives them codes.
BrandLinesDelegate* brand_lines(QTableView* table, int column)
{
    auto* delegate = new BrandLinesDelegate(table);
    table->setItemDelegateForColumn(column, delegate);
    return delegate;
}

void set_brand_lines(QTableWidget* table, int col, const QList<QStringList>& codes)
{
    // Rows past the end of codes get an empty list, which removes marks left from an earlier call.
    set_column_role(table, col, BRAND_LINES_ROLE,
                    [&](int row) { return QVariant(row < codes.size() ? codes[row] : QStringList()); });
}

}  // namespace qv::widgets
