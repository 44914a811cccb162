/*
 * Builds the data tables and keeps their cells, icons, colours and row heights in step with new
 * data. build_table and build_view share set_up_table, which installs the header, the wrapping
 * delegate, the wheel filter and the stored column layout in a fixed order. On a refresh,
 * fill_rows writes the texts that differ and returns a delta, which resize_changed_rows hands to
 * the table's RowFit. The styling functions work on items that already exist, so they belong after
 * the fill. State kept between calls lives in the items' roles or in child objects of the table.
 */
#include "qv_term_desktop/kit/widgets/tables.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/columns.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/header.h"
#include "qv_term_desktop/kit/widgets/row_fit.h"
#include "qv_term_desktop/log/logger.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace qv::widgets {

namespace {

const qv::log::Module logger("qv_term_desktop.widgets");

// The last tint of one table; a child of the table, so it goes with it.
class TintMemory : public QObject {
public:
    static constexpr const char* NAME = "qvTintMemory";
    explicit TintMemory(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(NAME)); }

    QSet<int> rows;
    // No table has this count, so the first tint_rows call cannot match and does its work.
    int row_count = -1;
    QString color;
};

TintMemory* tint_memory(QTableWidget* table)
{
    // The class has no Q_OBJECT, so the lookup by type accepts any QObject; the name is what tells
    // this child from the others.
    auto* memory = table->findChild<TintMemory*>(QLatin1String(TintMemory::NAME), Qt::FindDirectChildrenOnly);
    return memory ? memory : new TintMemory(table);
}

// Sideways scrolling for Ctrl+Shift and the wheel. A touchpad sends deltas far below one notch;
// the part of a step not yet scrolled is carried to the next event so those still add up.
class SidewaysWheel : public QObject {
public:
    explicit SidewaysWheel(QAbstractScrollArea* area)
        : QObject(area->viewport()), area_(area), viewport_(area->viewport())
    {
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The viewport's events go on while the table is being destroyed: nothing is asked of the
        // table before the event is known to be a wheel on the viewport.
        if (event->type() != QEvent::Wheel || watched != viewport_) return false;
        auto* e = static_cast<QWheelEvent*>(event);
        const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
        if ((e->modifiers() & both) != both) return false;
        // The horizontal delta counts only when the vertical one is zero.
        const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
        QScrollBar* bar = area_->horizontalScrollBar();
        const double step = double(bar->singleStep()) * std::max(1, QApplication::wheelScrollLines());
        const int sign = (delta > 0) - (delta < 0);
        if (sign != last_sign_) carry_ = 0;  // a turn the other way starts afresh
        last_sign_ = sign;
        // With a single step of 20 and three wheel lines, a notch of 120 is 60 px. A touchpad
        // delta of 15 wants 7.5: it moves 8 and carries -0.5, and the next 15 moves 7, so both
        // together give the exact 15.
        const double wanted = carry_ + delta / 120.0 * step;
        const double move = std::nearbyint(wanted);  // halves to even
        carry_ = wanted - move;
        // A positive delta, the wheel turned away from the user, lowers the value and so moves
        // towards the start.
        bar->setValue(bar->value() - int(move));
        // Consumed, so that the same event does not also reach the area's own wheel handling.
        return true;
    }

private:
    QAbstractScrollArea* area_;
    const QObject* viewport_;  // compared only
    double carry_ = 0;
    int last_sign_ = 0;
};

}  // namespace

namespace {

// What every data table shares, whether it holds items or shows a model.
void set_up_table(QTableView* table, const TableOptions& options, const std::function<void()>& label)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(options.multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Before the delegate exists: it reads the mark when it is created.
    if (options.fixed_rows) table->setProperty(FIXED_ROWS_PROPERTY, true);
    table->setShowGrid(true);
    table->setAlternatingRowColors(true);
    table->setStyleSheet(table_qss());
    table->setHorizontalHeader(new WrappingHeader(table, options.header_align, options.header_reserve));
    // Runs once the new header is in place. build_view passes an empty function, since its labels
    // come from the model.
    label();
    // Without resize_rows: a column resize does not make this delegate setup remeasure the whole
    // table.
    wrap_cells(table, false, options.exact_wrap);
    enable_header_height_grip(table);
    enable_horizontal_wheel(table);
    // Last, when the header and delegate the layout applies to are already installed. Without a
    // key the column store is not touched here.
    if (options.key) {
        widgets::column_store().bind(table, *options.key,
                                     {.equal = options.equal,
                                      .movable = options.movable,
                                      .floors = options.floors,
                                      .default_width = options.default_width});
    }
}

}  // namespace

QTableWidget* build_table(const QStringList& cols, const TableOptions& options, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(cols.size()), parent);
    table->setHorizontalHeaderLabels(cols);
    // Capturing by reference is fine, as set_up_table calls the function before it returns and
    // does not keep it.
    set_up_table(table, options, [&] { table->setHorizontalHeaderLabels(cols); });
    // Must follow set_up_table, because the height is measured with the stylesheet and delegate
    // installed there.
    if (options.fixed_rows) {
        QHeaderView* rows = table->verticalHeader();
        rows->setSectionResizeMode(QHeaderView::Fixed);
        // Lowers the header's own minimum, so that it cannot stand above the measured height.
        rows->setMinimumSectionSize(1);
        rows->setDefaultSectionSize(two_line_row_height(table));
    }
    return table;
}

QTableView* build_view(QAbstractItemModel* model, const TableOptions& options, QWidget* parent)
{
    auto* table = new QTableView(parent);
    // The model comes before the setup, so the columns exist when the header is installed and the
    // layout is bound.
    table->setModel(model);
    if (!model->parent()) model->setParent(table);
    set_up_table(table, options, [] {});
    return table;
}

void wrap_cells(QTableView* table, bool resize_rows, bool exact)
{
    table->setWordWrap(true);
    table->setTextElideMode(Qt::ElideNone);
    table->setItemDelegate(new WordWrapDelegate(table, exact));
    if (resize_rows) {
        // Each call with resize_rows adds another connection, so a second call on one table would
        // refit all rows twice per resize. The table as context object ends the connection with
        // it.
        QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, table,
                         [table] { table->resizeRowsToContents(); });
    }
}

int two_line_row_height(QTableWidget* table)
{
    // Applies the style and stylesheet font first; otherwise the measurement could use the wrong
    // font.
    table->ensurePolished();
    // With no column there is no cell to hold a sample, so the height is worked out from the font
    // alone.
    if (table->columnCount() == 0) return 2 * table->fontMetrics().lineSpacing() + CELL_TEXT_PAD;
    const int row = table->rowCount();
    // Removes the sample row after the return value has been computed. With 4 rows the sample goes
    // in at index 4, is measured, and the count is 4 again.
    struct Remove {
        QTableWidget* table;
        int row;
        ~Remove() { table->removeRow(row); }
    } remove{table, row};
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("X\nX")));
    // sizeHintForRow is protected in QTableView but public in its base; the virtual call still
    // runs the table's version.
    return static_cast<QAbstractItemView*>(table)->sizeHintForRow(row);
}

RowsDelta fill_rows(QTableWidget* table, const QList<QStringList>& rows)
{
    QScrollBar* bar = table->verticalScrollBar();
    // Read before the row count changes, since shrinking the table can already move the bar.
    const int scroll = bar->value();
    RowsDelta delta;
    const int count = int(rows.size());
    delta.resized = table->rowCount() != count;
    if (delta.resized) table->setRowCount(count);
    const int columns = table->columnCount();
    for (int r = 0; r < count; ++r) {
        const QStringList& texts = rows[r];
        const int n = std::min(int(texts.size()), columns);
        bool changed = false;
        for (int c = 0; c < n; ++c) {
            QTableWidgetItem* item = table->item(r, c);
            // A missing item counts as a change even when its text is empty. Alignment is set only
            // at creation, so later fills leave it alone.
            if (!item) {
                item = new QTableWidgetItem(texts[c]);
                item->setTextAlignment(Qt::AlignCenter);
                table->setItem(r, c, item);
                changed = true;
            } else if (item->data(Qt::DisplayRole).toString() != texts[c]) {
                item->setText(texts[c]);
                changed = true;
            }
        }
        if (changed) delta.changed.append(r);
    }
    // The slot is protected in QTableView, hence the call by name.
    if (delta.resized) {
        // The scroll range follows the new row count only at the next layout; bring it up to date
        // so the position is clamped against the real maximum.
        QMetaObject::invokeMethod(table, "updateGeometries", Qt::DirectConnection);
    }
    // A position of 90 with a new maximum of 25 ends at 25; an unchanged table gets back the value
    // it had.
    bar->setValue(std::min(scroll, bar->maximum()));
    return delta;
}

void resize_changed_rows(QTableView* table, const RowsDelta& delta)
{
    RowFit::of(table)->fit(delta);
}

void set_brand_icons(QTableWidget* table, int col, const QStringList& codes)
{
    const bool dark = design::colors().dark;
    const double ratio = pixel_ratio(table);
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* item = table->item(row, col);
        if (!item) continue;
        // Rows past the end of the list get an empty code, which clears an icon left from an
        // earlier fill.
        const QString code = row < codes.size() ? codes[row].toLower() : QString();
        // The code kept on the item is lower case too, so a change of case alone loads no icon. A
        // new item without a code matches the empty one and is not written.
        if (item->data(BRAND_CODE_ROLE).toString() == code) continue;
        item->setData(BRAND_CODE_ROLE, code);
        item->setIcon(code.isEmpty() ? QIcon() : design::brand(code, dark, design::SIZE, ratio));
    }
}

void set_foreground(QTableWidgetItem* item, const std::optional<QString>& color, bool bold)
{
    const QVariant current = item->data(Qt::ForegroundRole);
    if (!color) {
        // No brush at all, not an empty one: the view then draws its own text colour.
        if (current.isValid()) item->setData(Qt::ForegroundRole, QVariant());
    } else {
        const QBrush wanted{QColor(*color)};
        if (!current.isValid() || qvariant_cast<QBrush>(current) != wanted) item->setForeground(wanted);
    }
    // An item that was never given a font returns a default one that is not bold, so plain text
    // causes no write.
    QFont font = item->font();
    if (font.bold() != bold) {
        font.setBold(bold);
        item->setFont(font);
    }
}

void tint_rows(QTableWidget* table, const QSet<int>& rows, const QString& color)
{
    TintMemory* memory = tint_memory(table);
    const int count = table->rowCount();
    // Call this after the rows are filled: cells without an item are skipped below, and a repeat
    // with the same input returns here without tinting items made since.
    if (memory->row_count == count && memory->color == color && memory->rows == rows) return;
    memory->rows = rows;
    memory->row_count = count;
    memory->color = color;
    const QBrush tint{QColor(color)};
    // A default brush equals the background of an item that was never tinted, so untinted rows are
    // not written.
    const QBrush none;
    for (int r = 0; r < count; ++r) {
        const QBrush& wanted = rows.contains(r) ? tint : none;
        for (int c = 0; c < table->columnCount(); ++c) {
            QTableWidgetItem* item = table->item(r, c);
            if (item && item->background() != wanted) item->setBackground(wanted);
        }
    }
}

QString external_row_bg()
{
    return design::external_row_bg();
}

QString table_qss()
{
    // set_up_table asks for this once, when the table is built. The fallback colours below name
    // palette roles where they can, so they follow the application's palette.
    if (design::active()) return {};
    return QStringLiteral("QTableView { gridline-color: palette(mid);"
                          " selection-background-color: rgba(82, 140, 205, 0.35);"
                          " selection-color: palette(text); }\n"
                          "QHeaderView::section { font-weight: bold; background-color: palette(button);"
                          " color: palette(button-text); border: 1px solid palette(mid); padding: 4px; }");
}

void enable_horizontal_wheel(QAbstractScrollArea* area)
{
    // Not leaked: the filter makes itself a child of the area's viewport and is deleted with it.
    new SidewaysWheel(area);
}

bool open_link(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(u"https", Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        // Only the scheme is logged: the rest of a refused link may carry anything.
        logger()->warn("Ссылка не открыта: разрешены только https-ссылки (схема «{}»)",
                       url.scheme().left(32).toStdString());
        return false;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace qv::widgets
