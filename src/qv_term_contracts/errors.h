#pragma once

// The refusal codes by which the core service says why it refused an operation. A refusal
// travels as {"code", "params", "detail"}; the terminal shows the catalogue text "refusal.<code>"
// (or "refusal.<code>.<reason>" where a reason selects a sub-text).
//
// The service builds its refusals with Coded, CodedError, CodedNotFound and wire(); the
// terminal only reads the codes.

#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/json.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::contracts {

inline constexpr std::string_view SESSION_GONE = "session_gone";
inline constexpr std::string_view LEVERAGE_BELOW_MIN = "leverage_below_min";
inline constexpr std::string_view LEVERAGE_ABOVE_MAX = "leverage_above_max";
inline constexpr std::string_view LEVERAGE_NOT_WHOLE = "leverage_not_whole";
inline constexpr std::string_view MARGIN_MODE_UNSUPPORTED = "margin_mode_unsupported";
inline constexpr std::string_view SPOT_LEG_HAS_NO_LEVERAGE = "spot_leg_has_no_leverage";
inline constexpr std::string_view SPOT_LEG_HAS_NO_MARGIN_MODE = "spot_leg_has_no_margin_mode";
inline constexpr std::string_view QUOTE_NOT_TRADABLE = "quote_not_tradable";
inline constexpr std::string_view PERP_FLAVOR_UNSUPPORTED = "perp_flavor_unsupported";
inline constexpr std::string_view MARKET_CLOSED_ON_EXCHANGE = "market_closed_on_exchange";
inline constexpr std::string_view LEGS_SAME_MARKET = "legs_same_market";
inline constexpr std::string_view LEGS_SAME_INSTRUMENT = "legs_same_instrument";
inline constexpr std::string_view LEG_EXCHANGE_MISMATCH = "leg_exchange_mismatch";
inline constexpr std::string_view SPOT_SPOT_FORBIDDEN = "spot_spot_forbidden";
inline constexpr std::string_view ACCOUNT_SWAP_BLOCKED_BY_POSITION = "account_swap_blocked_by_position";
inline constexpr std::string_view BINDING_NOT_FOUND = "binding_not_found";
inline constexpr std::string_view BINDING_NOT_ARCHIVED = "binding_not_archived";
inline constexpr std::string_view RANGE_LOT_NOT_IN_SET = "range_lot_not_in_set";
inline constexpr std::string_view DB_BINDING_DUPLICATE = "db_binding_duplicate";
inline constexpr std::string_view DB_MISSING_REFERENCE = "db_missing_reference";
inline constexpr std::string_view DB_INVARIANT = "db_invariant";
inline constexpr std::string_view SECRETS_NOT_CONFIGURED = "secrets_not_configured";
inline constexpr std::string_view CONSENTS_REQUIRED = "consents_required";
inline constexpr std::string_view EXCHANGE_UNKNOWN = "exchange_unknown";
inline constexpr std::string_view POSITION_MODE_ONE_WAY = "position_mode_one_way";
inline constexpr std::string_view ACCOUNT_NOT_FOUND = "account_not_found";
inline constexpr std::string_view ACCOUNT_HAS_ACTIVE_BINDINGS = "account_has_active_bindings";
inline constexpr std::string_view ACCOUNT_HAS_OPEN_POSITIONS = "account_has_open_positions";
inline constexpr std::string_view DB_ACCOUNT_DUPLICATE = "db_account_duplicate";
inline constexpr std::string_view DB_ACCOUNT_MISSING_EXCHANGE = "db_account_missing_exchange";
inline constexpr std::string_view DB_ACCOUNT_INVARIANT = "db_account_invariant";
inline constexpr std::string_view EXCHANGE_NOT_IN_REFERENCE = "exchange_not_in_reference";
inline constexpr std::string_view LEG_INSTRUMENT_NOT_FOUND = "leg_instrument_not_found";
inline constexpr std::string_view LEG_ACCOUNT_NOT_FOUND = "leg_account_not_found";
inline constexpr std::string_view BINDING_INSTRUMENTS_NOT_FOUND = "binding_instruments_not_found";
inline constexpr std::string_view SYMBOL_UNPARSED = "symbol_unparsed";
inline constexpr std::string_view CONNECTOR_MISSING = "connector_missing";
inline constexpr std::string_view TICKER_UNAVAILABLE = "ticker_unavailable";
inline constexpr std::string_view MARKET_ORDERS_UNSUPPORTED = "market_orders_unsupported";
inline constexpr std::string_view PERIOD_NOT_ISO8601 = "period_not_iso8601";
inline constexpr std::string_view TIMESTAMP_NEEDS_TIMEZONE = "timestamp_needs_timezone";
inline constexpr std::string_view UNTIL_BEFORE_SINCE = "until_before_since";
inline constexpr std::string_view LEVEL_NOT_FOUND = "level_not_found";
inline constexpr std::string_view MEASURE_LOTS_EMPTY = "measure_lots_empty";
inline constexpr std::string_view LEG_HAS_NO_ACCOUNT = "leg_has_no_account";
inline constexpr std::string_view LEG_NOT_API_TRADABLE = "leg_not_api_tradable";
inline constexpr std::string_view LEG_SLOT_TAKEN = "leg_slot_taken";
inline constexpr std::string_view POLARITY_LOCKED = "polarity_locked";
inline constexpr std::string_view COMMISSION_BALANCE_EMPTY = "commission_balance_empty";
inline constexpr std::string_view ACCOUNT_FROZEN = "account_frozen";
inline constexpr std::string_view INSTRUMENT_DELISTED = "instrument_delisted";
inline constexpr std::string_view ENVELOPE_REFUSED = "envelope_refused";
inline constexpr std::string_view MANDATE_REFUSED = "mandate_refused";
inline constexpr std::string_view POSITION_LIMIT_REACHED = "position_limit_reached";
inline constexpr std::string_view DEVICE_REFUSED = "device_refused";
inline constexpr std::string_view KEY_ACCEPTED = "key_accepted";
inline constexpr std::string_view KEY_REJECTED_BY_EXCHANGE = "key_rejected_by_exchange";
inline constexpr std::string_view KEY_HAS_WITHDRAW_PERMISSION = "key_has_withdraw_permission";
inline constexpr std::string_view MANUAL_BELOW_MIN_ORDER = "manual_below_min_order";
inline constexpr std::string_view MANUAL_PAIR_LEG_BELOW_MIN = "manual_pair_leg_below_min";
inline constexpr std::string_view MANUAL_POSITION_EMPTY = "manual_position_empty";
inline constexpr std::string_view MANUAL_ALREADY_CLOSED = "manual_already_closed";
inline constexpr std::string_view MANUAL_BELOW_EXCHANGE_MIN = "manual_below_exchange_min";
inline constexpr std::string_view MANUAL_UNCONFIRMED = "manual_unconfirmed";
inline constexpr std::string_view MANUAL_PARTIAL = "manual_partial";
inline constexpr std::string_view MANUAL_API_UNSTABLE = "manual_api_unstable";
inline constexpr std::string_view MANUAL_INSUFFICIENT_FUNDS = "manual_insufficient_funds";
inline constexpr std::string_view MANUAL_ENTRY_CANCELLED = "manual_entry_cancelled";
inline constexpr std::string_view ORDER_BELOW_EXCHANGE_MIN = "order_below_exchange_min";

// Every refusal code, in the order of the table.
inline constexpr std::array<std::string_view, 69> REFUSAL_CODES = {SESSION_GONE,
                                                                   LEVERAGE_BELOW_MIN,
                                                                   LEVERAGE_ABOVE_MAX,
                                                                   LEVERAGE_NOT_WHOLE,
                                                                   MARGIN_MODE_UNSUPPORTED,
                                                                   SPOT_LEG_HAS_NO_LEVERAGE,
                                                                   SPOT_LEG_HAS_NO_MARGIN_MODE,
                                                                   QUOTE_NOT_TRADABLE,
                                                                   PERP_FLAVOR_UNSUPPORTED,
                                                                   MARKET_CLOSED_ON_EXCHANGE,
                                                                   LEGS_SAME_MARKET,
                                                                   LEGS_SAME_INSTRUMENT,
                                                                   LEG_EXCHANGE_MISMATCH,
                                                                   SPOT_SPOT_FORBIDDEN,
                                                                   ACCOUNT_SWAP_BLOCKED_BY_POSITION,
                                                                   BINDING_NOT_FOUND,
                                                                   BINDING_NOT_ARCHIVED,
                                                                   RANGE_LOT_NOT_IN_SET,
                                                                   DB_BINDING_DUPLICATE,
                                                                   DB_MISSING_REFERENCE,
                                                                   DB_INVARIANT,
                                                                   SECRETS_NOT_CONFIGURED,
                                                                   CONSENTS_REQUIRED,
                                                                   EXCHANGE_UNKNOWN,
                                                                   POSITION_MODE_ONE_WAY,
                                                                   ACCOUNT_NOT_FOUND,
                                                                   ACCOUNT_HAS_ACTIVE_BINDINGS,
                                                                   ACCOUNT_HAS_OPEN_POSITIONS,
                                                                   DB_ACCOUNT_DUPLICATE,
                                                                   DB_ACCOUNT_MISSING_EXCHANGE,
                                                                   DB_ACCOUNT_INVARIANT,
                                                                   EXCHANGE_NOT_IN_REFERENCE,
                                                                   LEG_INSTRUMENT_NOT_FOUND,
                                                                   LEG_ACCOUNT_NOT_FOUND,
                                                                   BINDING_INSTRUMENTS_NOT_FOUND,
                                                                   SYMBOL_UNPARSED,
                                                                   CONNECTOR_MISSING,
                                                                   TICKER_UNAVAILABLE,
                                                                   MARKET_ORDERS_UNSUPPORTED,
                                                                   PERIOD_NOT_ISO8601,
                                                                   TIMESTAMP_NEEDS_TIMEZONE,
                                                                   UNTIL_BEFORE_SINCE,
                                                                   LEVEL_NOT_FOUND,
                                                                   MEASURE_LOTS_EMPTY,
                                                                   LEG_HAS_NO_ACCOUNT,
                                                                   LEG_NOT_API_TRADABLE,
                                                                   LEG_SLOT_TAKEN,
                                                                   POLARITY_LOCKED,
                                                                   COMMISSION_BALANCE_EMPTY,
                                                                   ACCOUNT_FROZEN,
                                                                   INSTRUMENT_DELISTED,
                                                                   ENVELOPE_REFUSED,
                                                                   MANDATE_REFUSED,
                                                                   POSITION_LIMIT_REACHED,
                                                                   DEVICE_REFUSED,
                                                                   KEY_ACCEPTED,
                                                                   KEY_REJECTED_BY_EXCHANGE,
                                                                   KEY_HAS_WITHDRAW_PERMISSION,
                                                                   MANUAL_BELOW_MIN_ORDER,
                                                                   MANUAL_PAIR_LEG_BELOW_MIN,
                                                                   MANUAL_POSITION_EMPTY,
                                                                   MANUAL_ALREADY_CLOSED,
                                                                   MANUAL_BELOW_EXCHANGE_MIN,
                                                                   MANUAL_UNCONFIRMED,
                                                                   MANUAL_PARTIAL,
                                                                   MANUAL_API_UNSTABLE,
                                                                   MANUAL_INSUFFICIENT_FUNDS,
                                                                   MANUAL_ENTRY_CANCELLED,
                                                                   ORDER_BELOW_EXCHANGE_MIN};

// Whether the text is one of REFUSAL_CODES.
bool is_refusal_code(std::string_view code) noexcept;

// ---- building coded refusals (service side) ---------------------------------------------------

// One parameter value: a plain value, or a sequence (also a set) of plain values.
using ParamScalar = std::variant<std::nullptr_t, bool, std::int64_t, double, QString, wire::Decimal>;
using ParamList = std::vector<ParamScalar>;
using ParamValue = std::variant<std::nullptr_t, bool, std::int64_t, double, QString, wire::Decimal, ParamList>;
// Parameters by name, in the order given.
using RefusalParams = std::vector<std::pair<QString, ParamValue>>;

// A code and its parameters, mixed into the refusal errors.
struct Coded {
    QString code;
    RefusalParams params;
};

// A refused value; what() is the detail text.
class CodedError : public std::invalid_argument, public Coded {
public:
    CodedError(QString code, const std::string& detail, RefusalParams params = {});
};

// A refused lookup; what() is the detail text.
class CodedNotFound : public std::out_of_range, public Coded {
public:
    CodedNotFound(QString code, const std::string& detail, RefusalParams params = {});
};

// The parameters ready for JSON: a decimal becomes its text, a sequence a list of its items'
// texts sorted in text order; every other value stays as it is.
wire::Json wire(const RefusalParams& params);

}  // namespace qv::contracts
