#pragma once

// What the connection screens send: the name, fee percentages and key fields the user typed
// turned into the core service's connection inputs, fees between the service's fractions and the
// percent texts the user sees, a plain key swapped for a sealed envelope, and a key test's answer
// judged as the check states that decide whether a connection may be saved. Every failure is an
// InputError whose text the screens show after "Check the form — ".

#include "qv_term_contracts/reference.h"
#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

namespace qv::screens::connections {

// A value the user typed that cannot be sent; `text` is shown to the user.
class InputError : public std::invalid_argument {
public:
    explicit InputError(QString text);
    const QString& text() const noexcept { return text_; }

private:
    QString text_;
};

// The version of the connection terms the wizard reports as accepted.
inline constexpr const char* TERMS_VERSION = "2";

enum class CheckState { ok, fail, none, market_off, probe_failed };
enum class CheckKey { label, perp, spot, hedge, test };
inline constexpr std::array<CheckKey, 5> CHECK_KEYS = {CheckKey::label, CheckKey::perp, CheckKey::spot, CheckKey::hedge,
                                                       CheckKey::test};
using CheckStates = QHash<CheckKey, CheckState>;

// Fee field names inside messages; not translated.
inline constexpr const char* MAKER_PERP = "Maker (perp), %";
inline constexpr const char* TAKER_PERP = "Taker (perp), %";
inline constexpr const char* MAKER_SPOT = "Maker (spot), %";
inline constexpr const char* TAKER_SPOT = "Taker (spot), %";

// The key field texts the form holds, by descriptor name.
using KeyTexts = QHash<QString, QString>;
using Descriptors = QList<contracts::AccountFieldDescriptor>;

// A percent text ("0,055" with blanks allowed) as a fraction (0.00055); null for an empty text.
std::optional<wire::Decimal> pct_to_fraction(const QString& text, const QString& field);
// A fraction as percent text without exponent or trailing zeros; empty for null.
QString fraction_to_pct(const std::optional<wire::Decimal>& fraction);

identity::ExchangeKey exchange_key(const KeyTexts& texts, const Descriptors& descriptors);

// The same input carrying the envelope instead of the key fields, checked again.
contracts::AccountTestInput with_envelope(const contracts::AccountTestInput& input, const QString& envelope);
contracts::AccountCreateInput with_envelope(const contracts::AccountCreateInput& input, const QString& envelope);

contracts::AccountTestInput build_test_input(const QString& exchange, const KeyTexts& texts,
                                             const Descriptors& descriptors);

struct CreateTexts {
    QString maker_perp;
    QString taker_perp;
    QString maker_spot;
    QString taker_spot;
    bool terms_accepted = false;
    QString terms_version;
    QString terms_locale;
};
contracts::AccountCreateInput build_create_input(const QString& exchange, const QString& name, const KeyTexts& texts,
                                                 const Descriptors& descriptors, const CreateTexts& rest);

contracts::AccountUpdateInput build_update_input(const QString& name, const QString& maker_perp,
                                                 const QString& taker_perp, const QString& maker_spot = {},
                                                 const QString& taker_spot = {});

// One state per check key; without a result every check but the name fails.
CheckStates check_states(const QString& name, const contracts::AccountTestResult* result, bool has_spot,
                         bool has_perp = true);
// No check fails (a missing one counts as failed).
bool can_save(const CheckStates& states);

}  // namespace qv::screens::connections
