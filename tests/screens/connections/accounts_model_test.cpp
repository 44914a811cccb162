/*
 * Shows the model a list of accounts, then the same list again and a changed one, and compares the
 * cell texts and the dataChanged signals. An unchanged list must raise no signal, and a changed
 * fee must raise one for its own cell.
 */
#include "qv_term_desktop/screens/connections/accounts_model.h"

#include "qv_term_desktop/kit/widgets/item_roles.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace qv::screens::connections {
namespace {

// The id is random, so a second call with the same number makes a different account. The test
// therefore edits its list in place to keep the ids.
contracts::AccountView account(int n, const char* taker_perp)
{
    contracts::AccountView a;
    a.id = QUuid::createUuid();
    a.exchange = QStringLiteral("Bybit");
    a.uid = QStringLiteral("1000%1").arg(n);
    a.label = QStringLiteral("Conn %1").arg(n);
    a.taker_fee_perp = wire::Decimal::from_string(std::string_view(taker_perp));
    return a;
}

TEST(AccountsModel, AnnouncesOnlyTheCellsThatChanged)
{
    AccountsModel model;
    QList<contracts::AccountView> accounts = {account(1, "0.00055"), account(2, "0.001")};
    model.show(accounts);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), AccountsModel::COLUMNS);
    EXPECT_EQ(model.index(0, AccountsModel::TAKER_PERP).data().toString(), QStringLiteral("0.055"));
    EXPECT_EQ(model.index(1, AccountsModel::TAKER_SPOT).data().toString(), QStringLiteral("—"));
    const QModelIndex exchange = model.index(0, AccountsModel::EXCHANGE);
    EXPECT_EQ(exchange.data().toString(), QStringLiteral("BYBIT"));
    // The brand role keeps the lower-case name although the cell shows it in capitals.
    EXPECT_EQ(exchange.data(widgets::BRAND_LINES_ROLE).toStringList(), QStringList{QStringLiteral("bybit")});

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.show(accounts);
    EXPECT_EQ(changed.count(), 0);

    // Fee 0.001 becomes 0.002, so one cell goes from 0.1 to 0.2 and the signal starts and ends
    // there.
    accounts[1].taker_fee_perp = wire::Decimal::from_string(std::string_view("0.002"));
    model.show(accounts);
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex from = changed[0][0].value<QModelIndex>();
    const QModelIndex to = changed[0][1].value<QModelIndex>();
    EXPECT_EQ(from, model.index(1, AccountsModel::TAKER_PERP));
    EXPECT_EQ(to, model.index(1, AccountsModel::TAKER_PERP));
    EXPECT_EQ(to.data().toString(), QStringLiteral("0.2"));
}

}  // namespace
}  // namespace qv::screens::connections
