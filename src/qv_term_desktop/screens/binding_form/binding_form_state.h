#pragma once

// What the binding form collects and the pure rules over it: a saved binding turned into the
// form's state, the checks that a state must pass and the configuration built from it, the lot
// step check, and the small numbers the lot grid and the leg boxes show. Amounts in the state
// are display units (the instrument's contract unit); the configuration carries config units
// (the underlying asset), converted with the legs' base multipliers. No widgets, no service.

#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>

namespace qv::screens::binding_form {

using contracts::AccountView;
using contracts::BindingConfigInput;
using contracts::BindingDetail;
using contracts::InstrumentView;
using contracts::MarginMode;

// A state the form cannot save; text() is the message to show.
class FormError : public std::invalid_argument {
public:
    explicit FormError(const QString& text);
    const QString& text() const noexcept { return text_; }

private:
    QString text_;
};

// The service's confirmation settings of a saved binding, which the form does not show and
// sends back as they were when it edits that binding.
struct KeptSettings {
    Decimal entry_verify_sec;
    Decimal exit_verify_sec;
    Decimal min_exit_range_net;
    friend bool operator==(const KeptSettings&, const KeptSettings&) = default;
};

// Everything the form collects; amounts in display units.
struct FormState {
    QString name;
    std::optional<QUuid> instrument_a_id;  // set only for a leg resolved by the service
    std::optional<QUuid> instrument_b_id;
    QString market_a = QStringLiteral("perp");  // "perp", "spot", or "" without a market
    QString market_b = QStringLiteral("perp");
    std::optional<QString> exchange_a;
    std::optional<QString> exchange_b;
    std::optional<QUuid> account_a_id;  // none: the leg has no connection
    std::optional<QUuid> account_b_id;
    std::optional<Decimal> leverage_a = Decimal(10);  // none for a spot leg
    std::optional<Decimal> leverage_b = Decimal(10);
    std::optional<MarginMode> margin_mode_a;  // none for a spot leg
    std::optional<MarginMode> margin_mode_b;
    Decimal min_order_base_a;
    Decimal min_order_base_b;
    std::optional<Decimal> position_limit_base_a;
    std::optional<Decimal> position_limit_base_b;
    QList<Decimal> measure_lots_base;
    std::optional<Decimal> measure_lot_base;
    // Set when editing: the saved binding's settings that go back unchanged.
    std::optional<KeptSettings> kept;

    friend bool operator==(const FormState&, const FormState&) = default;
};

// The state of a saved binding for editing. Markets and exchanges keep their defaults: the form
// takes them from the instruments.
FormState detail_to_state(const BindingDetail& detail);

// Checks the state in the order the form reports problems and builds the configuration; throws
// FormError with the first problem's text.
BindingConfigInput build_config(const FormState& state, const Decimal& mult_a = Decimal(1),
                                const Decimal& mult_b = Decimal(1));

// Throws FormError for the first lot that is not a whole multiple of a positive step.
void validate_binding_lot_steps(const QList<Decimal>& lots, const std::optional<Decimal>& step);

// The instrument's base then quote when both are known, else its canonical symbol.
QString canon_ticker(const InstrumentView& instrument);

// The connections of the exchange that hold a credential, in the order given; none without an
// exchange.
QList<AccountView> accounts_for(const QList<AccountView>& accounts, const std::optional<QString>& exchange);

// The texts of the account kinds an instrument lookup reports, by wire name.
QMap<QString, QString> account_kind_labels();

// The mean of the prices above 0; none when neither is.
std::optional<Decimal> avg_price(const std::optional<Decimal>& a, const std::optional<Decimal>& b);
// quote ÷ price, half up to 8 places.
Decimal base_from_quote(const Decimal& quote, const Decimal& price);
// base × price, half up to 2 places.
Decimal quote_estimate(const Decimal& base, const Decimal& price);

}  // namespace qv::screens::binding_form
