/*
 * Fills the table model with orders, positions or deals and reads back the roles that views paint
 * from: colours, exchange marks and the share flag. Texts are passed in ready-made beside the
 * source rows, so filler strings suffice here. Tables built with the lead flag have an extra
 * column, and their tests go through column() to turn a base column constant into the shown index.
 */
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/screens/common/deal_table_model.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>

namespace qv::screens::common {
namespace {

// A role without a brush converts to a default QBrush, whose colour is black, so a missing colour
// shows up as a mismatch, not as a conversion failure. Absence itself is tested with isValid().
QColor brush_color(const QModelIndex& index, int role)
{
    return qvariant_cast<QBrush>(index.data(role)).color();
}

TEST(DealTableModel, OrdersCarryTheirExchangeMarkAndExternalOnesTheirTint)
{
    for (bool lead : {false, true}) {
        SCOPED_TRACE(lead);
        DealTableModel model(DealTableModel::Table::orders, lead);
        EXPECT_EQ(model.columnCount(), ORDER_COL_COUNT + (lead ? 1 : 0));
        OrderView mine;
        mine.exchange = QStringLiteral("binance");
        OrderView external;
        external.external = true;  // and no exchange
        const QList<OrderView> shown = {mine, external};
        // One text per shown column, so the list grows with the lead column.
        const QStringList texts(model.columnCount(), QStringLiteral("x"));
        model.show_orders(shown, {texts, texts});
        const int mark = model.column(ORDER_EXCHANGE_COL);
        EXPECT_EQ(model.index(0, mark).data(widgets::BRAND_LINES_ROLE).toStringList(), QStringList{"binance"});
        EXPECT_TRUE(model.index(1, mark).data(widgets::BRAND_LINES_ROLE).toStringList().isEmpty());
        // The tint has to cover the whole row, the lead column included, and the user's own order
        // must have no background at all.
        for (int c = 0; c < model.columnCount(); ++c) {
            EXPECT_FALSE(model.index(0, c).data(Qt::BackgroundRole).isValid()) << c;
            EXPECT_EQ(brush_color(model.index(1, c), Qt::BackgroundRole), QColor(widgets::external_row_bg())) << c;
        }
    }
}

TEST(DealTableModel, StatusesAreColouredAndDealsMarkedShareableInTheirOwnColumns)
{
    DealTableModel positions(DealTableModel::Table::positions, true);
    PositionView position;
    position.exchange = QStringLiteral("bybit");
    // The texts are empty, so the colour can only come from the status passed beside them.
    positions.show_positions({position}, {{QStringList(positions.columnCount()), POSITION_CLOSED}});
    const int status = positions.column(POSITION_STATUS_COL);
    EXPECT_EQ(brush_color(positions.index(0, status), Qt::ForegroundRole),
              QColor(position_status_color(POSITION_CLOSED)));
    // The neighbouring cell proves that the colour stays in the status column.
    EXPECT_FALSE(positions.index(0, status - 1).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(
        positions.index(0, positions.column(POSITION_EXCHANGE_COL)).data(widgets::BRAND_LINES_ROLE).toStringList(),
        QStringList{"bybit"});

    DealTableModel deals(DealTableModel::Table::deals, false);
    PairRow open{QStringList(deals.columnCount()), PAIR_STATUS_OPEN, {"binance", "okx"}, {}, {}};
    PairRow shut = open;
    shut.status = PAIR_STATUS_CLOSED;
    // The flags run parallel to the rows: the first deal can't be shared, the second can.
    deals.show_deals({open, shut}, {false, true});
    EXPECT_EQ(brush_color(deals.index(0, PAIR_STATUS_COL), Qt::ForegroundRole),
              QColor(pair_status_color(PAIR_STATUS_OPEN)));
    EXPECT_EQ(brush_color(deals.index(1, PAIR_STATUS_COL), Qt::ForegroundRole),
              QColor(pair_status_color(PAIR_STATUS_CLOSED)));
    // Without a lead column the base constants are used as indexes directly.
    EXPECT_FALSE(deals.index(0, PAIR_SHARE_COL).data(widgets::SHARE_ROLE).toBool());
    EXPECT_TRUE(deals.index(1, PAIR_SHARE_COL).data(widgets::SHARE_ROLE).toBool());
    EXPECT_EQ(deals.index(1, PAIR_EXCHANGE_COL).data(widgets::BRAND_LINES_ROLE).toStringList(),
              (QStringList{"binance", "okx"}));
}

}  // namespace
}  // namespace qv::screens::common
