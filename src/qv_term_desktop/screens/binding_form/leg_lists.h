#pragma once

// The lists and texts of the binding form's two leg boxes: which markets a leg may take on an
// exchange, which exchanges leg B may take beside leg A, the connection entries, and the texts a
// ticker check shows. Pure functions over the service's reference records.

#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/reference.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::screens::binding_form {

using contracts::ExchangeView;

enum class Leg { a, b };

// One entry of a leg's market list.
struct MarketEntry {
    QString text;
    QString market;                 // "perp" or "spot"
    std::optional<QString> settle;  // the settle currency of a perp entry
    friend bool operator==(const MarketEntry&, const MarketEntry&) = default;
};

// The exchange listed under the code, or null.
const ExchangeView* find_exchange(const QList<ExchangeView>& exchanges, const QString& code);
// The exchanges the exchange lists offer: enabled ones with perpetuals, as received.
QList<ExchangeView> offered_exchanges(const QList<ExchangeView>& exchanges);

// The market entries of a leg on an exchange (none without one). `exchange_a` is leg A's
// exchange when the list is leg B's. Leg A never lists spot; leg B beside A's exchange lists no
// perpetual; in edit mode leg B always lists spot.
QList<MarketEntry> market_entries(Leg leg, const std::optional<QString>& exchange, const QList<ExchangeView>& exchanges,
                                  const std::optional<QString>& exchange_a, bool edit_mode);
// The entry to select after a refill: the one of the remembered market whose settle matches
// (a missing settle on either side matches any), else the first; -1 for an empty list.
int reselect(const QList<MarketEntry>& entries, const QString& market, const std::optional<QString>& settle);
// The market list's tooltip for its entry count.
QString market_tip(bool has_exchange, int entries);

// The exchanges of leg B's list: the offered ones without leg A's when that one offers no spot
// (nothing is left out in edit mode).
QList<ExchangeView> leg_b_exchanges(const QList<ExchangeView>& offered, const std::optional<QString>& exchange_a,
                                    const QList<ExchangeView>& exchanges, bool edit_mode);

// How a connection shows in its leg's list: "label (exchange:uid)".
QString account_text(const contracts::AccountView& account);

// "{avail} {cur} (total {total})" with both amounts at two places, "—" for a missing one; "—"
// for a reply that is not ok.
QString balance_text(const contracts::AccountBalance& balance);
// The read-only note of a leg, one line per reason; empty for none.
QString read_only_note(bool has_exchange, bool has_connection, bool api_closed, const QString& exchange);
// The success text of a check: the symbol (or "tradable"), with the read-only mark when the
// exchange takes no API orders for it.
QString check_success_text(const std::optional<QString>& canonical, bool api_tradable);

// A check status: its kind decides the sign and the colour.
enum class StatusKind { neutral, ok, fail };
struct CheckStatus {
    StatusKind kind = StatusKind::neutral;
    QString text;
    friend bool operator==(const CheckStatus&, const CheckStatus&) = default;
};
// "✓ text" or "✗ text", or the text alone when neutral.
QString status_shown(const CheckStatus& status);

}  // namespace qv::screens::binding_form
