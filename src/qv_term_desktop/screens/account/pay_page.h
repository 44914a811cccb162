#pragma once

// What the invoice dialogs (the purchase and gift wizard, the commission top-up) build alike: the
// currency and network chips of their set-up pages, the pay page (the address's QR code beside the
// invoice's facts and time left, the address box, a notice), the footer with the support link,
// Back and Next, and the resume load that runs once.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"

#include <QDateTime>
#include <QGridLayout>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QWidget;

namespace qv::screens::account {

class AddressBox;

// ---- set-up page ----

struct ChipRow {
    QWidget* field = nullptr;
    QHBoxLayout* row = nullptr;
};
struct ChipGrid {
    QWidget* field = nullptr;
    QGridLayout* grid = nullptr;
};

// A captioned row for the currency chips (they go before its stretch) and a captioned grid for
// the network chips.
ChipRow currency_field(const QString& caption);
ChipGrid network_field(const QString& caption);

using CurrencyChips = QList<QPair<QPushButton*, QString>>;

// Replaces the row's chips by one a code, the current one checked, each choosing its code.
void refill_currency_chips(QHBoxLayout* row, CurrencyChips& chips, const QStringList& codes, const QString& current,
                           const std::function<void(const QString&)>& choose);
// Replaces the grid's chips by one an available network, the chosen one checked, each choosing
// its network.
template <class Network>
void refill_network_chips(QGridLayout* grid, QList<QPair<QPushButton*, Network>>& chips,
                          const std::vector<Network>& available, const std::optional<Network>& chosen,
                          const std::function<void(const Network&)>& choose)
{
    for (const auto& chip : chips) drop_widget(chip.first);
    chips.clear();
    QList<QWidget*> made;
    for (const Network& n : available) {
        const bool on = chosen && chosen->chain_asset_id == n.chain_asset_id;
        QPushButton* chip = dialogs::chip(n.chain_name, on, grid->parentWidget());
        QObject::connect(chip, &QPushButton::clicked, chip, [choose, n] { choose(n); });
        chips.append({chip, n});
        made.append(chip);
    }
    place_in_grid(grid, made);
}

// Checks the network's chip alone.
template <class Network>
void check_network_chip(const QList<QPair<QPushButton*, Network>>& chips, const Network& network)
{
    for (const auto& [chip, n] : chips) chip->setChecked(n.chain_asset_id == network.chain_asset_id);
}

// The network of the list on the invoice's chain asset, else `current`.
template <class Network, class List>
std::optional<Network> network_of_invoice(const List& networks, const std::optional<std::int64_t>& chain_asset_id,
                                          const std::optional<Network>& current)
{
    std::optional<Network> out = current;
    if (!chain_asset_id) return out;
    for (const Network& n : networks) {
        if (n.chain_asset_id == *chain_asset_id) out = n;
    }
    return out;
}

// ---- pay page ----

struct PayPageTexts {
    // The captions of the facts, in order; the first is the amount's, shown larger and bold.
    QStringList facts;
    QString expires;
    QString address;
    QString copy;
    QString notice;
};

struct PayPage {
    QWidget* page = nullptr;
    QLabel* qr = nullptr;
    // The facts' values, in the order of their captions.
    QList<QLabel*> facts;
    QLabel* countdown = nullptr;
    AddressBox* address = nullptr;
    QLabel* notice = nullptr;

    // Shows the address with its QR code (none for an empty address) and the contract line.
    void show_address(const QString& address, const QString& contract) const;
    // The time left to pay, "--:--" while no invoice is shown.
    void show_time_left(bool invoice_shown, const std::optional<QDateTime>& expiry) const;
};

PayPage build_pay_page(const PayPageTexts& texts, QWidget* parent);

// The contract line under a token's address (the text `key` with its code, chain and the
// contract's tail); empty for a coin without a contract.
QString contract_line(QStringView key, const QString& code, const QString& chain,
                      const std::optional<QString>& contract);

// ---- footer ----

struct DialogFooter {
    QWidget* pane = nullptr;
    QLabel* support_glyph = nullptr;
    QPushButton* support = nullptr;
    QPushButton* back = nullptr;
    QPushButton* next = nullptr;

    void show_support(bool shown) const;
};

// The support link at the left, Back and the primary Next at the right.
DialogFooter build_footer(const QString& support, const QString& back, const QString& next, QWidget* parent);

// ---- loading ----

// Runs `load` once the event loop turns, unless there is no service address to load from or a
// load has started already (`started` says so and stays set).
void load_once(QObject* owner, const QString& base_url, bool& started, std::function<async::Task<>()> load);

}  // namespace qv::screens::account
