/*
 * Turns form texts into the inputs for testing, creating and updating a connection, and a test
 * result into checklist states. The builders trim and test the required texts, convert what they
 * were given and finish with the wire checks; a failure at either stage leaves as an InputError
 * whose text can be shown to the user. with_envelope() later replaces the key fields of a built
 * input and repeats the wire checks. check_states() judges the name and the test result, and
 * can_save() reduces those states to one answer.
 */
#include "qv_term_desktop/screens/connections/connection_inputs.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/wire/model.h"

namespace qv::screens::connections {

using contracts::AccountCreateInput;
using contracts::AccountTestInput;
using contracts::AccountTestResult;
using contracts::AccountUpdateInput;
using contracts::KeyRight;
using wire::Decimal;

namespace {

const Decimal HUNDRED(100);

// The first failure of the wire checks as the user reads it: "path: message".
[[noreturn]] void fail_checks(const wire::ValidationError& e)
{
    QString message = QString::fromStdString(e.message());
    // An empty message falls back to a general text, so the user is not left with a bare path or
    // nothing.
    if (message.isEmpty()) {
        message = i18n::t(u"accounts.val.error");
    }
    const QString path = QString::fromStdString(e.path());
    throw InputError(path.isEmpty() ? message : path + QStringLiteral(": ") + message);
}

// Translates the wire layer's exception, so callers of the builders need to catch only InputError
// for bad input. No return follows the handler because fail_checks() does not return.
template <class M>
M checked(M input)
{
    try {
        return wire::checked(std::move(input));
    } catch (const wire::ValidationError& e) {
        fail_checks(e);
    }
}

struct KeyValues {
    QString api_key;
    QString api_secret;
    std::optional<QString> passphrase;
};

// Every described field must be filled; only the three key names travel.
KeyValues key_values(const KeyTexts& texts, const Descriptors& descriptors)
{
    // Fields are tested in descriptor order and the first empty one is reported. Surrounding
    // blanks, as from pasting, are cut off and do not count as content. A key name that the
    // descriptors do not list raises no error here: its text stays empty, or none for the
    // passphrase.
    KeyValues out;
    for (const auto& d : descriptors) {
        const QString value = texts.value(d.name).trimmed();
        if (value.isEmpty()) {
            throw InputError(i18n::t(u"accounts.val.field", {{QStringLiteral("field"), d.label}}));
        }
        if (d.name == u"api_key") {
            out.api_key = value;
        } else if (d.name == u"api_secret") {
            out.api_secret = value;
        } else if (d.name == u"passphrase") {
            out.passphrase = value;
        }
    }
    return out;
}

struct Fees {
    std::optional<Decimal> maker_perp, taker_perp, maker_spot, taker_spot;
};

// The conversion order decides which fee is named when several are wrong: a bad maker perp is
// reported before a bad taker spot.
Fees fees(const QString& maker_perp, const QString& taker_perp, const QString& maker_spot, const QString& taker_spot)
{
    Fees out;
    out.maker_perp = pct_to_fraction(maker_perp, QString::fromLatin1(MAKER_PERP));
    out.taker_perp = pct_to_fraction(taker_perp, QString::fromLatin1(TAKER_PERP));
    out.maker_spot = pct_to_fraction(maker_spot, QString::fromLatin1(MAKER_SPOT));
    out.taker_spot = pct_to_fraction(taker_spot, QString::fromLatin1(TAKER_SPOT));
    return out;
}

CheckState right_state(KeyRight right)
{
    switch (right) {
    case KeyRight::granted:
        return CheckState::ok;
    case KeyRight::denied:
        return CheckState::fail;
    // A probe that failed is kept apart from a denied right: can_save() lets the former pass and
    // stops on the latter.
    case KeyRight::failed:
        return CheckState::probe_failed;
    case KeyRight::unknown:
        break;
    }
    return CheckState::none;
}

}  // namespace

// The base is built before the member, so the text is copied into the exception message first and
// moved afterwards.
InputError::InputError(QString text) : std::invalid_argument(text.toStdString()), text_(std::move(text))
{}

// Empty text means no fee, which differs from "0". A comma is taken as the decimal sign: "0,05" is
// read as 0.05 percent and gives 0.0005, and "1,000" is one percent, not a thousand. The error
// quotes the text as it was typed, before the comma was replaced.
std::optional<Decimal> pct_to_fraction(const QString& text, const QString& field)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        return std::nullopt;
    }
    QString number = typed;
    number.replace(u',', u'.');
    const std::optional<Decimal> value = Decimal::parse(QStringView(number));
    if (!value) {
        throw InputError(
            i18n::t(u"accounts.val.fee_nan", {{QStringLiteral("field"), field}, {QStringLiteral("raw"), typed}}));
    }
    if (value->sign() < 0) {
        throw InputError(i18n::t(u"accounts.val.fee_neg", {{QStringLiteral("field"), field}}));
    }
    return *value / HUNDRED;
}

// The inverse of pct_to_fraction(): 0.00050 becomes 0.05000 and then "0.05" once trailing zeros
// are dropped. None gives an empty text, which converts back to none.
QString fraction_to_pct(const std::optional<Decimal>& fraction)
{
    if (!fraction) {
        return {};
    }
    const Decimal pct = (*fraction * HUNDRED).normalize();
    if (pct.is_zero()) {
        return QStringLiteral("0");
    }
    // The plain form keeps exponent notation out of an editable field, so a fraction of 1 reads
    // "100".
    return QString::fromStdString(pct.to_plain_string());
}

// Applies the same field checks as the builders, so an incomplete key throws InputError here too.
identity::ExchangeKey exchange_key(const KeyTexts& texts, const Descriptors& descriptors)
{
    KeyValues v = key_values(texts, descriptors);
    return identity::ExchangeKey{std::move(v.api_key), std::move(v.api_secret), std::move(v.passphrase)};
}

namespace {

// The input with the sealed envelope in place of its key fields.
template <class Input>
Input sealed_input(Input out, const QString& envelope)
{
    // The input was passed by value, so the caller's copy keeps its keys. The key fields are
    // cleared before the checks run, which therefore see the input in the form it will be sent.
    out.api_key.reset();
    out.api_secret.reset();
    out.passphrase.reset();
    out.envelope = envelope;
    return checked(std::move(out));
}

}  // namespace

AccountTestInput with_envelope(const AccountTestInput& input, const QString& envelope)
{
    return sealed_input(input, envelope);
}

AccountCreateInput with_envelope(const AccountCreateInput& input, const QString& envelope)
{
    return sealed_input(input, envelope);
}

AccountTestInput build_test_input(const QString& exchange, const KeyTexts& texts, const Descriptors& descriptors)
{
    if (exchange.isEmpty()) {
        throw InputError(i18n::t(u"accounts.val.exchange"));
    }
    // No name is asked for, so a key can be tested before the connection has one.
    KeyValues v = key_values(texts, descriptors);
    AccountTestInput input;
    input.exchange = exchange;
    input.api_key = std::move(v.api_key);
    input.api_secret = std::move(v.api_secret);
    input.passphrase = std::move(v.passphrase);
    return checked(std::move(input));
}

AccountCreateInput build_create_input(const QString& exchange, const QString& name, const KeyTexts& texts,
                                      const Descriptors& descriptors, const CreateTexts& rest)
{
    // The tests run in the order exchange, name, terms, keys, fees, and the first that fails is
    // the only one reported.
    if (exchange.isEmpty()) {
        throw InputError(i18n::t(u"accounts.val.exchange"));
    }
    const QString label = name.trimmed();
    if (label.isEmpty()) {
        throw InputError(i18n::t(u"accounts.val.label"));
    }
    if (!rest.terms_accepted) {
        throw InputError(i18n::t(u"accounts.val.consents"));
    }
    KeyValues v = key_values(texts, descriptors);
    const Fees f = fees(rest.maker_perp, rest.taker_perp, rest.maker_spot, rest.taker_spot);
    AccountCreateInput input;
    input.exchange = exchange;
    input.label = label;
    input.api_key = std::move(v.api_key);
    input.api_secret = std::move(v.api_secret);
    input.passphrase = std::move(v.passphrase);
    input.maker_fee_perp = f.maker_perp;
    input.taker_fee_perp = f.taker_perp;
    input.maker_fee_spot = f.maker_spot;
    input.taker_fee_spot = f.taker_spot;
    input.no_withdraw_confirmed = false;
    input.terms_accepted = rest.terms_accepted;
    input.terms_version = rest.terms_version;
    input.terms_locale = rest.terms_locale;
    return checked(std::move(input));
}

AccountUpdateInput build_update_input(const QString& name, const QString& maker_perp, const QString& taker_perp,
                                      const QString& maker_spot, const QString& taker_spot)
{
    const QString label = name.trimmed();
    if (label.isEmpty()) {
        throw InputError(i18n::t(u"accounts.val.label"));
    }
    // All four fees are assigned, so a caller that edits only some must pass the others' present
    // texts; an empty text would turn that fee into none.
    const Fees f = fees(maker_perp, taker_perp, maker_spot, taker_spot);
    AccountUpdateInput input;
    input.label = label;
    input.maker_fee_perp = f.maker_perp;
    input.taker_fee_perp = f.taker_perp;
    input.maker_fee_spot = f.maker_spot;
    input.taker_fee_spot = f.taker_spot;
    return checked(std::move(input));
}

CheckStates check_states(const QString& name, const AccountTestResult* result, bool has_spot, bool has_perp)
{
    // These are the states before any test result: perp, spot and test start as fail, so
    // can_save() refuses until a result has been supplied.
    CheckStates states{{CheckKey::label, name.trimmed().isEmpty() ? CheckState::fail : CheckState::ok},
                       {CheckKey::perp, CheckState::fail},
                       {CheckKey::spot, CheckState::fail},
                       {CheckKey::hedge, CheckState::none},
                       {CheckKey::test, CheckState::fail}};
    if (!result) {
        return states;
    }
    states[CheckKey::test] = result->ok ? CheckState::ok : CheckState::fail;
    // A market the exchange lacks is marked off instead of failed, so a spot-only exchange is not
    // held back by its missing perp right.
    states[CheckKey::perp] = has_perp ? right_state(result->permissions.perp_trade) : CheckState::market_off;
    states[CheckKey::spot] = has_spot ? right_state(result->permissions.spot_trade) : CheckState::market_off;
    // The position mode matters only when perp exists and the result requires hedge mode. Then
    // hedge passes, one-way fails and so blocks saving, and any other mode gives none, which does
    // not block.
    if (!has_perp) {
        states[CheckKey::hedge] = CheckState::market_off;
    } else if (!result->hedge_required) {
        states[CheckKey::hedge] = CheckState::none;
    } else if (result->position_mode == contracts::PositionModeView::hedge) {
        states[CheckKey::hedge] = CheckState::ok;
    } else if (result->position_mode == contracts::PositionModeView::one_way) {
        states[CheckKey::hedge] = CheckState::fail;
    } else {
        states[CheckKey::hedge] = CheckState::none;
    }
    return states;
}

bool can_save(const CheckStates& states)
{
    for (CheckKey key : CHECK_KEYS) {
        // Only fail blocks saving; none, market_off and probe_failed let it through. A key absent
        // from the map counts as fail, so an incomplete map cannot be saved.
        if (states.value(key, CheckState::fail) == CheckState::fail) {
            return false;
        }
    }
    return true;
}

}  // namespace qv::screens::connections
