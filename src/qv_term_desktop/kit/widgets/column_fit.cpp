#include "qv_term_desktop/kit/widgets/column_fit.h"

#include "qv_term_desktop/kit/widgets/delegates.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QRegularExpression>
#include <QTableView>

#include <algorithm>

namespace qv::columns {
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

QList<int> content_needs(const QTableView* table, const QMap<int, int>& floors)
{
    const QAbstractItemModel* model = table->model();
    const int columns = model->columnCount();
    QList<int> needs(columns, 0);
    const QHeaderView* header = table->horizontalHeader();
    QFont header_font = header->font();
    header_font.setBold(true);
    const QFontMetrics header_fm(header_font);
    // The room the view's own style keeps around a cell's text, plus a pixel against rounding.
    const int cell_pad = widgets::cell_text_pad(const_cast<QTableView*>(table)) + 2;
    for (int c = 0; c < columns; ++c) {
        int need = 0;
        if (const QVariant head = model->headerData(c, Qt::Horizontal); head.isValid()) {
            need = widest_word(header_fm, head.toString()) + TEXT_PAD;
        }
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex item = model->index(r, c);
            const QString text = item.data().toString();
            if (text.isEmpty()) continue;
            // An item without a font of its own is drawn in the table's (stylesheet included).
            const QVariant own = item.data(Qt::FontRole);
            QFont font = table->font();
            if (own.isValid()) font = font.resolve(own.value<QFont>());
            int width = widest_line(QFontMetrics(font), text) + cell_pad;
            if (!item.data(Qt::DecorationRole).value<QIcon>().isNull()) width += table->iconSize().width() + ICON_GAP;
            need = std::max(need, width);
        }
        const int floor = floors.value(c, 0);
        needs[c] = std::max(floor, std::min(need, CONTENT_CAP));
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
    while (sharing > 0 && needs[order[taken]] * static_cast<long long>(sharing) > left) {
        left -= needs[order[taken]];
        ++taken;
        --sharing;
    }
    if (sharing == 0 || left <= 0) return out;
    const int share = int(left / sharing);
    int rest = int(left - static_cast<long long>(share) * sharing);
    for (int i = n - 1; i >= 0; --i) {
        if (std::find(order.begin(), order.begin() + taken, i) != order.begin() + taken) continue;
        out[i] = share + rest;
        rest = 0;
    }
    return out;
}

}  // namespace qv::columns
