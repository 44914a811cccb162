/*
 * Turns connections into rows of display cells and gives the complete new list to set_rows(),
 * handing its delta back to the caller. The header texts and the cells must both keep the order of
 * the Column enum, because cells are addressed through it.
 */
#include "qv_term_desktop/screens/connections/accounts_model.h"

#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/connections/connection_inputs.h"

namespace qv::screens::connections {

namespace {

const QString DASH = QStringLiteral("—");

// The dash keeps a missing fee apart from a stored zero, which shows as "0".
QString fee_cell(const std::optional<wire::Decimal>& fee)
{
    return fee ? fraction_to_pct(fee) : DASH;
}

// Translated when the model is constructed.
QStringList headers()
{
    return {i18n::t(u"accounts.name"), i18n::t(u"common.exchange"), i18n::t(u"accounts.uid_col"),
            QStringLiteral("Taker perp %"), QStringLiteral("Taker spot %")};
}

}  // namespace

AccountsModel::AccountsModel(QObject* parent) : widgets::RowsModel(headers(), parent)
{}

widgets::RowsDelta AccountsModel::show(const QList<contracts::AccountView>& accounts)
{
    QList<widgets::CellRow> rows;
    rows.reserve(accounts.size());
    for (const contracts::AccountView& account : accounts) {
        rows.append(account_cells(account));
    }
    return set_rows(std::move(rows));
}

widgets::CellRow account_cells(const contracts::AccountView& account)
{
    widgets::CellRow row = widgets::cell_row({account.label, account.exchange.toUpper(), account.uid,
                                              fee_cell(account.taker_fee_perp), fee_cell(account.taker_fee_spot)});
    // The cell shows the code in upper case while the role carries it in lower case: "abc" gives
    // "ABC" and "abc".
    row[AccountsModel::EXCHANGE].set(widgets::BRAND_LINES_ROLE, QStringList{account.exchange.toLower()});
    return row;
}

}  // namespace qv::screens::connections
