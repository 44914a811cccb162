#pragma once

// Exchange connections, their inputs and key tests, supported exchanges, instruments and their
// lookup, balances, position modes and the service's outgoing addresses.

#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/wire/model.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace qv::contracts {

// Parameters of a coded result: any JSON value by name, in the order received.
using CodeParams = std::vector<std::pair<QString, wire::Json>>;

// One right of a tested exchange key.
enum class KeyRight { granted, denied, unknown, failed };
QV_WIRE_ENUM(KeyRight, {KeyRight::granted, "granted"}, {KeyRight::denied, "denied"}, {KeyRight::unknown, "unknown"},
             {KeyRight::failed, "failed"})

// An exchange account's position mode.
enum class PositionModeView { hedge, one_way, unknown };
QV_WIRE_ENUM(PositionModeView, {PositionModeView::hedge, "hedge"}, {PositionModeView::one_way, "one_way"},
             {PositionModeView::unknown, "unknown"})

// The kind of exchange account an instrument trades on.
enum class AccountKind { unified, futures, spot };
QV_WIRE_ENUM(AccountKind, {AccountKind::unified, "unified"}, {AccountKind::futures, "futures"},
             {AccountKind::spot, "spot"})

// An exchange connection.
struct AccountView {
    QUuid id;
    QString exchange;
    QString uid;  // the user's id at the exchange
    QString label;
    bool has_credential = false;
    std::optional<QString> key_ref;  // reference of the sealed key
    std::optional<QString> signer;   // the signer that holds the key; null: the default one
    // Fee overrides as fractions; null: the exchange's standard fee.
    std::optional<wire::Decimal> maker_fee_perp;
    std::optional<wire::Decimal> taker_fee_perp;
    std::optional<wire::Decimal> maker_fee_spot;
    std::optional<wire::Decimal> taker_fee_spot;
    static const wire::Schema<AccountView>& schema();
};

// One credential field an exchange asks for.
struct AccountFieldDescriptor {
    QString name;
    QString label;
    bool secret = false;  // a masked field
    static const wire::Schema<AccountFieldDescriptor>& schema();
};

// A supported exchange.
struct ExchangeView {
    QString code;
    QString name;
    bool enabled = false;
    bool perp = false;
    bool spot = false;
    std::optional<wire::Decimal> maker_fee_perp;
    std::optional<wire::Decimal> taker_fee_perp;
    QList<AccountFieldDescriptor> account_fields;
    bool requires_unified_account = false;
    QList<QString> perp_quotes;
    static const wire::Schema<ExchangeView>& schema();
};

// The exchange key comes in exactly one form: sealed in `envelope`, or as `api_key` and
// `api_secret` (with an optional `passphrase`). Throws ValidationError with the rule
// "key_form_both" or "key_form_missing".
void check_key_form(const std::optional<QString>& api_key, const std::optional<QString>& api_secret,
                    const std::optional<QString>& passphrase, const std::optional<QString>& envelope);

// A new exchange connection; the key material is hidden in the printed form.
struct AccountCreateInput {
    QString exchange;
    QString label;
    std::optional<QString> api_key;
    std::optional<QString> api_secret;
    std::optional<QString> passphrase;
    std::optional<QString> envelope;  // the sealed key
    std::optional<wire::Decimal> maker_fee_perp;
    std::optional<wire::Decimal> taker_fee_perp;
    std::optional<wire::Decimal> maker_fee_spot;
    std::optional<wire::Decimal> taker_fee_spot;
    bool no_withdraw_confirmed = false;
    bool terms_accepted = false;
    QString terms_version;
    QString terms_locale;
    static const wire::Schema<AccountCreateInput>& schema();
};

// A key test; the same key forms as a new connection.
struct AccountTestInput {
    QString exchange;
    std::optional<QString> api_key;
    std::optional<QString> api_secret;
    std::optional<QString> passphrase;
    std::optional<QString> envelope;
    static const wire::Schema<AccountTestInput>& schema();
};

// A connection edit.
struct AccountUpdateInput {
    QString label;
    std::optional<wire::Decimal> maker_fee_perp;
    std::optional<wire::Decimal> taker_fee_perp;
    std::optional<wire::Decimal> maker_fee_spot;
    std::optional<wire::Decimal> taker_fee_spot;
    static const wire::Schema<AccountUpdateInput>& schema();
};

// A connection removal.
struct AccountDeleteInput {
    std::optional<QString> order;
    static const wire::Schema<AccountDeleteInput>& schema();
};

// The rights of a tested key.
struct KeyPermissions {
    KeyRight perp_trade = KeyRight::unknown;
    KeyRight spot_trade = KeyRight::unknown;
    KeyRight withdraw = KeyRight::unknown;
    static const wire::Schema<KeyPermissions>& schema();
};

// The result of a key test.
struct AccountTestResult {
    bool ok = false;
    QString detail;
    KeyPermissions permissions;
    bool hedge_required = false;
    PositionModeView position_mode = PositionModeView::unknown;
    QString code;  // a refusal code, empty when none
    CodeParams params;
    static const wire::Schema<AccountTestResult>& schema();
};

// An exchange account's position mode.
struct AccountPositionMode {
    bool ok = false;
    QString detail;
    bool required = false;
    PositionModeView mode = PositionModeView::unknown;
    std::optional<bool> hedge_supported;
    static const wire::Schema<AccountPositionMode>& schema();
};

// The service's outgoing addresses to allow on exchange keys.
struct EgressIps {
    QList<QString> ips;
    static const wire::Schema<EgressIps>& schema();
};

// One connection's balance.
struct AccountBalance {
    bool ok = false;
    std::optional<wire::Decimal> available;
    std::optional<wire::Decimal> total;
    QString currency = QStringLiteral("USDT");
    std::optional<QString> detail;
    static const wire::Schema<AccountBalance>& schema();
};

// An instrument.
struct InstrumentView {
    QUuid id;
    QString exchange;
    QString symbol;
    MarketType market = MarketType::perp;
    QString base;
    QString quote;
    wire::Decimal base_multiplier = wire::Decimal(1);
    static const wire::Schema<InstrumentView>& schema();
};

// An instrument lookup.
struct InstrumentResolveInput {
    QString exchange;
    QString symbol;
    MarketType market = MarketType::perp;
    static const wire::Schema<InstrumentResolveInput>& schema();
};

// The result of an instrument lookup.
struct InstrumentResolveResult {
    bool ok = false;
    QString detail;
    std::optional<QString> code;  // a refusal code
    CodeParams params;
    std::optional<QString> canonical;
    std::optional<InstrumentView> instrument;
    std::optional<wire::Decimal> suggested_min_base;
    std::optional<wire::Decimal> step_base;
    std::optional<wire::Decimal> last_price;
    std::optional<AccountKind> account_kind;
    wire::Decimal base_multiplier = wire::Decimal(1);
    bool api_tradable = true;
    static const wire::Schema<InstrumentResolveResult>& schema();
};

}  // namespace qv::contracts
