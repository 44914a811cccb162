/*
 * Prepares a table whose height follows its rows and whose header sections can carry an info
 * button. setup_filter_table() must run before header_info(), because it replaces the header the
 * buttons are attached to. Afterwards signals keep things in place: a changed horizontal scroll
 * range refits the height, and resized or scrolled sections move the buttons. Nothing here reacts
 * to added rows, so a change of rows needs its own call of fit_height().
 */
#include "qv_term_desktop/screens/screener/screener_filter_table_view.h"

#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/columns.h"
#include "qv_term_desktop/kit/widgets/header.h"
#include "qv_term_desktop/kit/widgets/tables.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace qv::screens::screener {
namespace {

constexpr int INFO_SIZE = 18;
constexpr int INFO_GLYPH = 13;
constexpr int INFO_INSET = 4;
// Narrower sections leave no room beside their text for the button.
constexpr int INFO_MIN_SECTION = 26;

// Reads the header alone: it also runs while the table around the header is being taken down.
void place_info(QHeaderView* header, int column, QAbstractButton* button)
{
    const int left = header->sectionViewportPosition(column);
    const int width = header->sectionSize(column);
    // The position is relative to the visible area, so it turns negative once the section scrolls
    // off to the left. A partly visible section still counts as in view.
    const bool in_view = left + width > 0 && left < header->viewport()->width();
    if (width <= INFO_MIN_SECTION || !in_view || header->isSectionHidden(column)) {
        button->hide();
        return;
    }
    // A section at 100 that is 80 wide puts the button at 100 + 80 - 18 - 4 = 158; in a header 30
    // high its top is (30 - 18) / 2 = 6.
    button->move(left + width - INFO_SIZE - INFO_INSET, std::max(0, (header->height() - INFO_SIZE) / 2));
    button->show();
    button->raise();
}

}  // namespace

void setup_filter_table(QTableWidget* table, const QStringList& labels, const QString& key, int first_width,
                        int column_width)
{
    // The columns must exist before the labels are set, as labels beyond the column count are
    // ignored.
    table->setColumnCount(int(labels.size()));
    auto* header = new widgets::WrappingHeader(table, Qt::AlignCenter);
    table->setHorizontalHeader(header);
    table->setHorizontalHeaderLabels(labels);
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setStyleSheet(widgets::table_qss());
    table->setShowGrid(true);
    table->verticalHeader()->hide();
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    widgets::enable_horizontal_wheel(table);

    widgets::ColumnStore& store = widgets::column_store();
    // Asked before bind(), so the answer tells whether widths were stored before this table was
    // bound.
    const bool saved = store.has_saved(key);
    widgets::BindOptions options;
    options.default_width = column_width;
    store.bind(table, key, options);
    if (!saved && table->columnCount() > 0) {
        store.quietly(key, [table, first_width] { table->setColumnWidth(0, first_width); });
    }
    // The range changes when the columns outgrow the table or fit again, which is when the scroll
    // bar comes or goes and the height must follow.
    QObject::connect(table->horizontalScrollBar(), &QScrollBar::rangeChanged, table, [table] { fit_height(table); });
}

QTableWidgetItem* label_item(const QString& text, bool bold)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Enabled alone: the label is drawn normally but can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

void fit_height(QTableWidget* table)
{
    // A header of 30, a frame of 1 and three rows of 24 give 30 + 2 + 72 = 104.
    int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row) {
        height += table->rowHeight(row);
    }
    // A bar does not count as visible until the table itself is shown, so a height fitted earlier
    // leaves it out.
    if (table->horizontalScrollBar()->isVisible()) {
        height += table->horizontalScrollBar()->height();
    }
    table->setFixedHeight(height);
}

QAbstractButton* header_info(QTableWidget* table, int column, const QString& tip, std::function<void()> on_click)
{
    QHeaderView* header = table->horizontalHeader();
    auto* button = widgets::icon_button(QStringLiteral("info"), QString(), INFO_SIZE, INFO_GLYPH,
                                        QStringLiteral("text_muted"), true, header);
    button->setCursor(Qt::WhatsThisCursor);
    QObject::connect(button, &QAbstractButton::clicked, button, [button, tip, on_click] {
        if (on_click) {
            on_click();
        } else {
            // Escaped so that "<" or "&" in the tip shows as written instead of being read as
            // markup.
            widgets::info_popup(button, tip.toHtmlEscaped());
        }
    });
    auto place = [header, column, button] { place_info(header, column, button); };
    // The button is the context of each connection, so the placing ends when the button is
    // destroyed.
    QObject::connect(header, &QHeaderView::sectionResized, button, place);
    QObject::connect(header, &QHeaderView::geometriesChanged, button, place);
    QObject::connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, button, place);
    // The first placing waits for the event loop, when the caller has finished building the table.
    QTimer::singleShot(0, button, place);
    return button;
}

}  // namespace qv::screens::screener
