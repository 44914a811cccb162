/*
 * Follows the texts of the connection forms into request bodies, and the answer to a connection
 * test into the states that decide whether saving is allowed. Percent texts become exact decimal
 * fractions, the build functions check the inputs in a fixed order and throw an InputError at the
 * first bad one, and with_envelope() then swaps the plain key fields for a sealed text. On the
 * other side, check_states() gives one state per check and can_save() reduces them to yes or no.
 * Bodies are compared as whole strings, so member order and explicit nulls count too.
 */
#include "qv_term_desktop/screens/connections/connection_inputs.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/wire/model.h"

#include <gtest/gtest.h>

namespace qv::screens::connections {
namespace {

using contracts::AccountFieldDescriptor;
using contracts::AccountTestResult;
using contracts::KeyRight;
using contracts::PositionModeView;
using wire::Decimal;

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

const Descriptors KEY_ONLY{{QStringLiteral("api_key"), QStringLiteral("API key"), false},
                           {QStringLiteral("api_secret"), QStringLiteral("API secret"), true}};
const Descriptors WITH_PASSPHRASE{{QStringLiteral("api_key"), QStringLiteral("API key"), false},
                                  {QStringLiteral("api_secret"), QStringLiteral("API secret"), true},
                                  {QStringLiteral("passphrase"), QStringLiteral("Passphrase"), true}};

// Catches InputError alone; another kind of exception passes through and fails the test. The
// marker text makes a missing refusal visible in the comparison.
QString error_of(const std::function<void()>& build)
{
    try {
        build();
    } catch (const InputError& e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

TEST(PercentFees, ReadAsExactFractions)
{
    struct Case {
        const char* text;
        std::optional<const char*> fraction;
    };
    // Spaces are trimmed, a comma counts as a decimal point and the value is divided by 100: "
    // 0,055 " gives 0.00055, and "1e-2", which is 0.01 percent, gives 0.0001. A blank text means
    // no fee given, which is different from "0".
    for (const Case& c :
         {Case{" 0,055 ", "0.00055"}, Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"1e-2", "0.0001"},
          Case{"0", "0"}, Case{"5", "0.05"}, Case{"0,1", "0.001"}, Case{"0.02", "0.0002"}}) {
        const auto got = pct_to_fraction(QString::fromUtf8(c.text), QString::fromLatin1(TAKER_PERP));
        // Stops the test on a mismatch, so both optionals hold a value when they are read below.
        ASSERT_EQ(got.has_value(), c.fraction.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, dec(*c.fraction)) << c.text;
        }
    }
}

TEST(PercentFees, RefuseWhatIsNoFeeNamingFieldAndText)
{
    i18n::set_language(QStringLiteral("en"));
    const QString field = QString::fromLatin1(TAKER_SPOT);
    EXPECT_EQ(error_of([&] { pct_to_fraction(QStringLiteral("-0.01"), field); }),
              QStringLiteral("“Taker (spot), %”: fee can't be negative"));
    // The message quotes the text after trimming, 'abc' and not ' abc '.
    EXPECT_EQ(error_of([&] { pct_to_fraction(QStringLiteral(" abc "), field); }),
              QStringLiteral("“Taker (spot), %”: not a number ('abc')"));
    // Some number parsers accept "inf", but it cannot be a fee and gets the same refusal as a
    // word.
    EXPECT_EQ(error_of([&] { pct_to_fraction(QStringLiteral("inf"), field); }),
              QStringLiteral("“Taker (spot), %”: not a number ('inf')"));
}

TEST(PercentFees, ShownWithoutExponentOrTrailingZeros)
{
    // No fee gives an empty text, which pct_to_fraction() reads back as no fee.
    EXPECT_EQ(fraction_to_pct(std::nullopt), QString());
    EXPECT_EQ(fraction_to_pct(dec("0.00055")), QStringLiteral("0.055"));
    EXPECT_EQ(fraction_to_pct(dec("0.001")), QStringLiteral("0.1"));
    EXPECT_EQ(fraction_to_pct(dec("0.1")), QStringLiteral("10"));
    EXPECT_EQ(fraction_to_pct(dec("0.00020")), QStringLiteral("0.02"));
    // A zero stored with an exponent still shows as a plain "0", and 1E-7 times 100 is written out
    // as 0.00001.
    EXPECT_EQ(fraction_to_pct(dec("0E-8")), QStringLiteral("0"));
    EXPECT_EQ(fraction_to_pct(dec("1E-7")), QStringLiteral("0.00001"));
    // A fee shown and read back is the stored fee.
    EXPECT_EQ(*pct_to_fraction(fraction_to_pct(dec("0.00020")), {}), dec("0.0002"));
}

TEST(ConnectionInputs, TestInputCarriesTheDescribedKeyFields)
{
    const KeyTexts texts{{QStringLiteral("api_key"), QStringLiteral(" k ")},
                         {QStringLiteral("api_secret"), QStringLiteral("s")},
                         {QStringLiteral("passphrase"), QStringLiteral("p")}};
    const auto plain = build_test_input(QStringLiteral("okx"), texts, WITH_PASSPHRASE);
    // The spaces around " k " are gone, and the unused envelope is written as null instead of
    // being left out.
    EXPECT_EQ(wire::dump(plain),
              R"({"exchange":"okx","api_key":"k","api_secret":"s","passphrase":"p","envelope":null})");
    // An exchange without a passphrase sends null even when a text is held under that name.
    const auto without = build_test_input(QStringLiteral("bybit"), texts, KEY_ONLY);
    EXPECT_FALSE(without.passphrase.has_value());
    // The printed form never shows the key.
    EXPECT_EQ(QString::fromStdString(wire::printed(plain)).contains(u"\"k\"") ||
                  QString::fromStdString(wire::printed(plain)).contains(u"'k'"),
              false);
}

TEST(ConnectionInputs, RefusalsComeInTheirOrder)
{
    i18n::set_language(QStringLiteral("en"));
    const KeyTexts full{{QStringLiteral("api_key"), QStringLiteral("k")},
                        {QStringLiteral("api_secret"), QStringLiteral("s")}};
    // The first four texts are the fees, followed by whether the terms are accepted, their version
    // and their locale. The cases below copy this valid set and spoil one part, so the message can
    // be traced to that part.
    CreateTexts rest{{}, {}, {}, {}, true, QStringLiteral("2"), QStringLiteral("en")};
    EXPECT_EQ(error_of([&] { build_test_input({}, {}, KEY_ONLY); }), QStringLiteral("Select an exchange"));
    EXPECT_EQ(error_of([&] { build_test_input(QStringLiteral("okx"), full, WITH_PASSPHRASE); }),
              QStringLiteral("Fill in the field “Passphrase”"));
    // Exchange, name and keys are all missing here, and the exchange is named first.
    EXPECT_EQ(error_of([&] { build_create_input({}, {}, {}, KEY_ONLY, rest); }), QStringLiteral("Select an exchange"));
    // A name made of spaces counts as missing, and it is reported ahead of the equally missing key
    // fields.
    EXPECT_EQ(error_of([&] { build_create_input(QStringLiteral("bybit"), QStringLiteral("  "), {}, KEY_ONLY, rest); }),
              QStringLiteral("Enter a connection name"));
    CreateTexts unticked = rest;
    unticked.terms_accepted = false;
    // The key texts are empty as well, so this also fixes that the terms are checked before the
    // keys.
    EXPECT_EQ(
        error_of([&] { build_create_input(QStringLiteral("bybit"), QStringLiteral("A"), {}, KEY_ONLY, unticked); }),
        QStringLiteral("Accept the terms for creating connections"));
    CreateTexts bad_fees = rest;
    // Both taker fees are bad; the perp one is reported because it is read before the spot one.
    bad_fees.taker_perp = QStringLiteral("x");
    bad_fees.taker_spot = QStringLiteral("-1");
    EXPECT_EQ(
        error_of([&] { build_create_input(QStringLiteral("bybit"), QStringLiteral("A"), full, KEY_ONLY, bad_fees); }),
        QStringLiteral("“Taker (perp), %”: not a number ('x')"));
    // An exchange that describes no "api_key" leaves it empty: the wire check names the field.
    const Descriptors secret_only{{QStringLiteral("api_secret"), QStringLiteral("Private key"), true}};
    // `full` does hold a text for "api_key", but a field that the exchange does not describe is
    // not taken from it.
    EXPECT_TRUE(
        error_of([&] { build_test_input(QStringLiteral("hyperliquid"), full, secret_only); }).startsWith(u"api_key: "));
    EXPECT_EQ(error_of([&] { build_update_input(QStringLiteral(" "), {}, {}); }),
              QStringLiteral("Enter a connection name"));
    // The maker fee of 1 percent passes, so the refusal names the taker fee after it.
    EXPECT_EQ(error_of([&] { build_update_input(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("-2")); }),
              QStringLiteral("“Taker (perp), %”: fee can't be negative"));
}

TEST(ConnectionInputs, BodiesKeepTheirMemberOrderWithNullsAndExactFees)
{
    const KeyTexts full{{QStringLiteral("api_key"), QStringLiteral("k")},
                        {QStringLiteral("api_secret"), QStringLiteral("s")}};
    const CreateTexts rest{{}, QStringLiteral("0.055"), {}, {}, true, QStringLiteral("2"), QStringLiteral("ru")};
    const auto create = build_create_input(QStringLiteral("bybit"), QStringLiteral(" Main "), full, KEY_ONLY, rest);
    // The 0.055 percent appears as the string "0.00055", with no rounding from a binary number,
    // and fees left blank appear as null.
    EXPECT_EQ(wire::dump(create),
              R"({"exchange":"bybit","label":"Main","api_key":"k","api_secret":"s","passphrase":null,"envelope":null,)"
              R"("maker_fee_perp":null,"taker_fee_perp":"0.00055","maker_fee_spot":null,"taker_fee_spot":null,)"
              R"("no_withdraw_confirmed":false,"terms_accepted":true,"terms_version":"2","terms_locale":"ru"})");
    // `create` is const and stays as it was; the result is a changed copy. All three key fields
    // become null once the envelope is set, so the plain key does not travel beside its sealed
    // form, while fees and terms are carried over.
    const auto sealed = with_envelope(create, QStringLiteral("ENV"));
    EXPECT_EQ(
        wire::dump(sealed),
        R"({"exchange":"bybit","label":"Main","api_key":null,"api_secret":null,"passphrase":null,"envelope":"ENV",)"
        R"("maker_fee_perp":null,"taker_fee_perp":"0.00055","maker_fee_spot":null,"taker_fee_spot":null,)"
        R"("no_withdraw_confirmed":false,"terms_accepted":true,"terms_version":"2","terms_locale":"ru"})");
    // After the label come maker perp, taker perp, maker spot and taker spot, so "0.02" lands in
    // the first fee and "0,1" in the last.
    const auto update = build_update_input(QStringLiteral("B"), QStringLiteral("0.02"), {}, {}, QStringLiteral("0,1"));
    EXPECT_EQ(
        wire::dump(update),
        R"({"label":"B","maker_fee_perp":"0.0002","taker_fee_perp":null,"maker_fee_spot":null,"taker_fee_spot":"0.001"})");
    const auto test = with_envelope(build_test_input(QStringLiteral("bybit"), full, KEY_ONLY), QStringLiteral("E"));
    EXPECT_EQ(wire::dump(test),
              R"({"exchange":"bybit","api_key":null,"api_secret":null,"passphrase":null,"envelope":"E"})");
}

// By default hedge mode is not required and the position mode is unknown, so a case names these
// just where they matter.
AccountTestResult result(bool ok, KeyRight perp, KeyRight spot, bool hedge_required = false,
                         PositionModeView mode = PositionModeView::unknown)
{
    AccountTestResult r;
    r.ok = ok;
    r.permissions.perp_trade = perp;
    r.permissions.spot_trade = spot;
    r.hedge_required = hedge_required;
    r.position_mode = mode;
    return r;
}

TEST(CheckStates, JudgeTheTestAnswer)
{
    using S = CheckState;
    // `spot` and `perp` tell whether the exchange has that market; without it, the right on the
    // key is not judged and the state is market_off.
    struct Case {
        const char* what;
        std::optional<AccountTestResult> result;
        bool spot, perp;
        S perp_state, spot_state, hedge, test;
        bool savable;
    };
    // Of the states used here, fail is the one that blocks saving; none, market_off and
    // probe_failed let it through, as the row with unknown and failed rights shows. Hedge fails
    // when it is required and the mode is one-way, but an unknown mode gives none. Without a test
    // result perp, spot and test fail, while hedge stays at none.
    const Case cases[] = {
        {"no result", std::nullopt, true, true, S::fail, S::fail, S::none, S::fail, false},
        {"all granted", result(true, KeyRight::granted, KeyRight::granted), true, true, S::ok, S::ok, S::none, S::ok,
         true},
        {"test not ok", result(false, KeyRight::granted, KeyRight::granted), true, true, S::ok, S::ok, S::none, S::fail,
         false},
        {"no spot market", result(true, KeyRight::granted, KeyRight::denied), false, true, S::ok, S::market_off,
         S::none, S::ok, true},
        {"no perp market", result(true, KeyRight::denied, KeyRight::granted, true, PositionModeView::one_way), true,
         false, S::market_off, S::ok, S::market_off, S::ok, true},
        {"unknown and failed rights", result(true, KeyRight::unknown, KeyRight::failed, true), true, true, S::none,
         S::probe_failed, S::none, S::ok, true},
        {"hedge needed, one-way", result(true, KeyRight::granted, KeyRight::granted, true, PositionModeView::one_way),
         true, true, S::ok, S::ok, S::fail, S::ok, false},
        {"hedge needed and on", result(true, KeyRight::granted, KeyRight::granted, true, PositionModeView::hedge), true,
         true, S::ok, S::ok, S::ok, S::ok, true},
        {"perp denied", result(true, KeyRight::denied, KeyRight::granted), true, true, S::fail, S::ok, S::none, S::ok,
         false},
    };
    for (const Case& c : cases) {
        // A null pointer stands for a test that has not been run.
        const CheckStates states =
            check_states(QStringLiteral("Main"), c.result ? &*c.result : nullptr, c.spot, c.perp);
        EXPECT_EQ(states.value(CheckKey::label), S::ok) << c.what;
        EXPECT_EQ(states.value(CheckKey::perp), c.perp_state) << c.what;
        EXPECT_EQ(states.value(CheckKey::spot), c.spot_state) << c.what;
        EXPECT_EQ(states.value(CheckKey::hedge), c.hedge) << c.what;
        EXPECT_EQ(states.value(CheckKey::test), c.test) << c.what;
        EXPECT_EQ(can_save(states), c.savable) << c.what;
    }
    const auto good = result(true, KeyRight::granted, KeyRight::granted);
    // Even with all rights granted, a blank name is enough to block saving.
    EXPECT_FALSE(can_save(check_states(QStringLiteral("  "), &good, true)));
    CheckStates missing = check_states(QStringLiteral("Main"), &good, true);
    // Hedge was none in this answer, which does not block saving, but a check missing from the map
    // does. A map with a gap therefore cannot pass as complete.
    missing.remove(CheckKey::hedge);
    EXPECT_FALSE(can_save(missing));
}

}  // namespace
}  // namespace qv::screens::connections
