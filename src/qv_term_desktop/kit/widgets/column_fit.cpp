/*
 * Measures how wide the columns of a table must be for their text, and spreads a total width over
 * such needs. content_needs reads the header and the cells through the table's model, either in
 * full or just in the given blocks; share_width works on plain numbers, so a caller can leave
 * hidden columns out in between. A partial measure says nothing about cells outside its blocks, so
 * its result has to be merged with earlier needs, as ColumnStore::fit does by keeping the larger
 * value.
 */
#include "qv_term_desktop/kit/widgets/column_fit.h"

#include "qv_term_desktop/kit/widgets/columns.h"
#include "qv_term_desktop/kit/widgets/delegates.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QRegularExpression>
#include <QTableView>

#include <algorithm>

namespace qv::widgets {
namespace {

// Room the header style keeps around its text, with a little to spare.
constexpr int TEXT_PAD = 18;
constexpr int ICON_GAP = 4;

int widest_line(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        widest = std::max(widest, fm.horizontalAdvance(line.toString()));
    }
    return widest;
}

int widest_word(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QStringView word :
         QStringView(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        widest = std::max(widest, fm.horizontalAdvance(word.toString()));
    }
    return widest;
}

}  // namespace

QList<int> content_needs(const QTableView* table, const QMap<int, int>& floors,
                         const std::optional<QList<CellBlock>>& cells)
{
    const QAbstractItemModel* model = table->model();
    const int columns = model->columnCount();
    const int rows = model->rowCount();
    QList<int> needs(columns, 0);
    const QHeaderView* header = table->horizontalHeader();
    QFont header_font = header->font();
    header_font.setBold(true);
    const QFontMetrics header_fm(header_font);
    // The headers change only with a full measure.
    for (int c = 0; !cells && c < columns; ++c) {
        if (const std::optional<QString> head = header_text(table, c)) {
            needs[c] = widest_word(header_fm, *head) + TEXT_PAD;
        }
    }
    // The room the view's own style keeps around a cell's text, plus a pixel against rounding.
    const int cell_pad = widgets::cell_text_pad(const_cast<QTableView*>(table)) + 2;
    const auto measure = [&](int r, int c) {
        const QModelIndex index = model->index(r, c);
        const QString text = index.data(Qt::DisplayRole).toString();
        // An empty cell asks for no width, even when it holds an icon.
        if (text.isEmpty()) return;
        // A cell without a font of its own is drawn in the table's (stylesheet included).
        const QVariant own = index.data(Qt::FontRole);
        QFont font = table->font();
        if (own.isValid()) font = font.resolve(own.value<QFont>());
        int width = widest_line(QFontMetrics(font), text) + cell_pad;
        if (!qvariant_cast<QIcon>(index.data(Qt::DecorationRole)).isNull()) {
            width += table->iconSize().width() + ICON_GAP;
        }
        needs[c] = std::max(needs[c], width);
    };
    if (!cells) {
        for (int c = 0; c < columns; ++c) {
            for (int r = 0; r < rows; ++r) measure(r, c);
        }
    } else {
        for (const CellBlock& b : *cells) {
            for (int r = std::max(0, b.top); r <= std::min(rows - 1, b.bottom); ++r) {
                for (int c = std::max(0, b.left); c <= std::min(columns - 1, b.right); ++c) measure(r, c);
            }
        }
    }
    for (int c = 0; c < columns; ++c) {
        // The cap comes first and the floor last, so a floor can exceed the cap: a need of 500
        // becomes 320 with a floor of 100, but 400 with a floor of 400.
        needs[c] = std::max(floors.value(c, 0), std::min(needs[c], CONTENT_CAP));
    }
    return needs;
}

QList<int> share_width(int total, const QList<int>& needs)
{
    const int n = int(needs.size());
    QList<int> out = needs;
    if (n == 0) return out;
    // The equal share of what the columns wider than it leave, found by taking the widest
    // columns out one by one.
    QList<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return needs[a] > needs[b]; });
    long long left = total;
    int sharing = n;
    int taken = 0;
    // With a total of 301 and needs 180, 40, 20: 180 * 3 exceeds 301, so that column keeps 180 and
    // leaves 121; 40 * 2 fits, so the other two share 121 as 60 and 61. The product is taken in 64
    // bits so that it can't overflow an int.
    while (sharing > 0 && needs[order[taken]] * static_cast<long long>(sharing) > left) {
        left -= needs[order[taken]];
        ++taken;
        --sharing;
    }
    // No column is left to share, or no width is: needs of 80 and 60 in a total of 100 come back
    // unchanged.
    if (sharing == 0 || left <= 0) return out;
    const int share = int(left / sharing);
    int rest = int(left - static_cast<long long>(share) * sharing);
    // Runs from the right so that the last sharing column gets the remainder.
    for (int i = n - 1; i >= 0; --i) {
        if (std::find(order.begin(), order.begin() + taken, i) != order.begin() + taken) continue;
        out[i] = share + rest;
        rest = 0;
    }
    return out;
}

}  // namespace qv::widgets
