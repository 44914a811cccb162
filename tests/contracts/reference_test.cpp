/*
 * Checks the models for accounts, exchanges and instruments in both directions. Inputs are filled
 * in as structs, validated by wire::checked and compared with the JSON they are written as;
 * answers are parsed from JSON into views whose fields are then inspected. Tables cover the
 * refusals: a valid record is altered one way per row, and the outcome is compared by the path and
 * rule of the error, both empty when the record must pass. Minimal records then show which values
 * absent fields take. The tests share constants and helpers but no changing state, so they can run
 * in any order.
 */
#include "qv_term_contracts/contracts.h"
#include "qv_term_contracts/reference.h"

#include "contracts/contract_cases.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qv::contracts::test {
namespace {

// Has to be a well-formed UUID, since the models refuse other texts in an id, as the row with "x"
// for instrument.id shows.
const char* const ID = "3e4f5a6b-7c8d-4e9f-8a0b-1c2d3e4f5a6b";

// Keeps absent and empty apart: nullptr gives no value, while "" gives a present but empty text.
// The table below depends on this, because an absent api key and an empty one break different
// rules.
std::optional<QString> text(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// The key material of a key test or a new connection.
struct KeyForm {
    const char* label;
    const char* api_key;
    const char* api_secret;
    const char* passphrase;
    const char* envelope;
    const char* path;  // empty with an empty rule: accepted
    const char* rule;
};

// Envelope and separate fields exclude each other. An empty passphrase beside an envelope counts
// as not given, while "pass" there makes it both forms. The key-form errors carry an empty path
// because they concern the input as a whole; a limit on one field names that field.
constexpr KeyForm KEY_FORMS[] = {
    {"envelope alone", nullptr, nullptr, nullptr, "sealed:abc", "", ""},
    {"envelope with an empty passphrase", nullptr, nullptr, "", "sealed:abc", "", ""},
    {"fields", "key", "secret", nullptr, nullptr, "", ""},
    {"fields with a passphrase", "key", "secret", "pass", nullptr, "", ""},
    {"envelope and an api key", "key", nullptr, nullptr, "sealed:abc", "", "key_form_both"},
    {"envelope and a passphrase", nullptr, nullptr, "pass", "sealed:abc", "", "key_form_both"},
    {"only an api key", "key", nullptr, nullptr, nullptr, "", "key_form_missing"},
    {"only a passphrase", nullptr, nullptr, "pass", nullptr, "", "key_form_missing"},
    {"nothing", nullptr, nullptr, nullptr, nullptr, "", "key_form_missing"},
    // A field's own limit comes before the key-form rule.
    {"empty api key", "", "secret", nullptr, nullptr, "api_key", "min_length"},
    {"empty api key with an envelope", "", nullptr, nullptr, "sealed:abc", "api_key", "min_length"},
    {"empty envelope", nullptr, nullptr, nullptr, "", "envelope", "min_length"},
};

// A template because both inputs have the same four key members. The base must be valid in all its
// other fields, or the rows expected to pass would be refused for an unrelated reason.
template <class Input>
void check_key_forms(Input base)
{
    for (const auto& form : KEY_FORMS) {
        // A fresh copy for each row, so no key material carries over from the row before.
        Input in = base;
        in.api_key = text(form.api_key);
        in.api_secret = text(form.api_secret);
        in.passphrase = text(form.passphrase);
        in.envelope = text(form.envelope);
        expect_outcome(refusal([&] { wire::checked(in); }), form.label, form.path, form.rule, wire::printed(in));
    }
}

TEST(AccountInputs, ExactlyOneKeyForm)
{
    AccountCreateInput create;
    create.exchange = QStringLiteral("bybit");
    create.label = QStringLiteral("Main");
    // The input for a new connection needs a label besides the exchange; the key test further down
    // has no such field.
    check_key_forms(create);
    AccountTestInput test;
    test.exchange = QStringLiteral("okx");
    check_key_forms(test);
}

TEST(AccountInputs, OwnLimits)
{
    AccountCreateInput create;
    create.exchange = QStringLiteral("bybit");
    // 16384 characters is the longest envelope accepted, and one more is refused further down. The
    // label is still unset at this point, so the first refusal names it and not the envelope.
    create.envelope = QString(16384, QLatin1Char('e'));
    EXPECT_EQ(refusal([&] { wire::checked(create); })->path(), "label");
    create.label = QStringLiteral("Main");
    EXPECT_FALSE(refusal([&] { wire::checked(create); }));
    create.envelope = QString(16385, QLatin1Char('e'));
    EXPECT_EQ(refusal([&] { wire::checked(create); })->rule(), "max_length");

    EXPECT_EQ(refusal([] { wire::checked(AccountUpdateInput{}); })->path(), "label");
    // An order given as an empty text is refused, while the input with its default passes in the
    // next line. The default is therefore a usable order and not an empty one.
    EXPECT_EQ(refusal([] { wire::checked(AccountDeleteInput{QString()}); })->path(), "order");
    EXPECT_FALSE(refusal([] { wire::checked(AccountDeleteInput{}); }));
    EXPECT_EQ(refusal([] {
                  wire::checked(InstrumentResolveInput{QStringLiteral("bybit"), QString()});
              })->path(),
              "symbol");
}

TEST(AccountInputs, WrittenWholeAndPrintedWithoutKeyMaterial)
{
    AccountCreateInput create;
    create.exchange = QStringLiteral("okx");
    create.label = QStringLiteral("Счёт 1");
    create.api_key = QStringLiteral("AK-visible-nowhere");
    create.api_secret = QStringLiteral("SK-visible-nowhere");
    create.passphrase = QStringLiteral("PP-visible-nowhere");
    // The two fees show both ways a decimal is written: 0.00050 keeps its trailing zero, and
    // 0.0000001 comes out as 1E-7.
    create.taker_fee_perp = wire::Decimal::from_string("0.00050");
    create.maker_fee_spot = wire::Decimal::from_string("0.0000001");
    create.terms_accepted = true;
    create.terms_version = QStringLiteral("2024-05");
    // The expected text fixes the order of the fields as well as their values. Options that are
    // not set are written as null and not left out, and the flag and the locale left alone appear
    // as false and an empty text.
    EXPECT_EQ(wire::dump(wire::checked(create)),
              R"({"exchange":"okx","label":"Счёт 1","api_key":"AK-visible-nowhere",)"
              R"("api_secret":"SK-visible-nowhere","passphrase":"PP-visible-nowhere","envelope":null,)"
              R"("maker_fee_perp":null,"taker_fee_perp":"0.00050","maker_fee_spot":"1E-7","taker_fee_spot":null,)"
              R"("no_withdraw_confirmed":false,"terms_accepted":true,"terms_version":"2024-05","terms_locale":""})");

    // The values are given by position: exchange, api key, secret, passphrase, envelope. A member
    // inserted between them would shift the rest.
    AccountTestInput test{QStringLiteral("okx"), std::nullopt, std::nullopt, std::nullopt,
                          QStringLiteral("ENV-visible-nowhere")};
    EXPECT_EQ(wire::dump(wire::checked(test)),
              R"({"exchange":"okx","api_key":null,"api_secret":null,"passphrase":null,)"
              R"("envelope":"ENV-visible-nowhere"})");

    // The key texts all end in the same words, so one search covers the three fields of the first
    // input and the envelope of the second. The second check makes sure that something was printed
    // at all, since an empty text would pass the first.
    for (const std::string& printed : {wire::printed(create), wire::printed(test)}) {
        EXPECT_EQ(printed.find("visible-nowhere"), std::string::npos) << printed;
        EXPECT_NE(printed.find("exchange='okx'"), std::string::npos) << printed;
    }

    // The market is not given here and is written with its default, perp.
    EXPECT_EQ(wire::dump(wire::checked(InstrumentResolveInput{QStringLiteral("bybit"), QStringLiteral("BTCUSDT")})),
              R"({"exchange":"bybit","symbol":"BTCUSDT","market":"perp"})");
    // The empty braces leave the other three fees without a value, and they are written as null.
    AccountUpdateInput update{QStringLiteral("Main"), wire::Decimal::from_string("0.0002"), {}, {}, {}};
    EXPECT_EQ(wire::dump(wire::checked(update)),
              R"({"label":"Main","maker_fee_perp":"0.0002","taker_fee_perp":null,"maker_fee_spot":null,)"
              R"("taker_fee_spot":null})");
}

TEST(ReferenceModels, AccountViewRecords)
{
    // Holds just the fields a connection cannot do without, so dropping one must fail and whatever
    // is added below is optional.
    const Json base{{"id", ID}, {"exchange", "bybit"}, {"uid", "1007"}, {"label", "Main"}, {"has_credential", true}};
    // A row gives a name, the change made to a copy of the base, and the expected path and rule. A
    // null fee is accepted, while a fee that is not a number breaks the decimal rule.
    check_rows<AccountView>(base,
                            {
                                {"minimal", [](Json&) {}, "", ""},
                                {"null fee", set("maker_fee_perp", nullptr), "", ""},
                                {"no label", drop("label"), "label", "missing"},
                                {"credential flag as text", set("has_credential", "yes"), "has_credential", "type"},
                                {"key reference as number", set("key_ref", 5), "key_ref", "type"},
                                {"fee not a number", set("taker_fee_spot", "low"), "taker_fee_spot", "decimal"},
                            });
    Json full = base;
    full["signer"] = "s-2";
    full["maker_fee_perp"] = "0.00020";
    // A key the model does not know must not make the record fail.
    full["ignored"] = Json::array();
    const auto view = wire::parse<AccountView>(full.dump());
    EXPECT_FALSE(view.key_ref);
    EXPECT_EQ(view.signer, QStringLiteral("s-2"));
    EXPECT_EQ(view.maker_fee_perp->to_sci_string(), "0.00020");
    // A list of connections fails as a whole on one bad record.
    Json list = Json::array({base, base});
    // Positions in a path count from zero, so the second record's missing uid is reported as
    // 1.uid.
    list[1].erase("uid");
    const auto error = refusal([&] { wire::parse<QList<AccountView>>(list.dump()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), "1.uid");
}

TEST(ReferenceModels, ExchangesAndInstruments)
{
    const Json field{{"name", "api_key"}, {"label", "API key"}, {"secret", false}};
    // The inner braces hold two objects and so become a JSON array, not an object. Two equal
    // entries are enough to let the rows damage the second and expect index 1 in the path.
    const Json exchange{{"code", "bybit"}, {"name", "Bybit"}, {"enabled", true},
                        {"perp", true},    {"spot", false},   {"account_fields", {field, field}}};
    check_rows<ExchangeView>(
        exchange,
        {
            {"minimal", [](Json&) {}, "", ""},
            {"no account fields", drop("account_fields"), "account_fields", "missing"},
            {"one bad field fails the list", drop("account_fields.1.secret"), "account_fields.1.secret", "missing"},
            {"perp quote not text", set("perp_quotes", {"USDT", 1}), "perp_quotes.1", "type"},
        });
    // Absent fields have to come out as a usable state: the flag false, the list empty and the fee
    // without a value, which is different from a fee of zero.
    const auto view = wire::parse<ExchangeView>(exchange.dump());
    EXPECT_FALSE(view.requires_unified_account);
    EXPECT_TRUE(view.perp_quotes.isEmpty());
    EXPECT_FALSE(view.maker_fee_perp);

    const Json instrument{{"id", ID},         {"exchange", "bybit"}, {"symbol", "BTCUSDT"},
                          {"market", "spot"}, {"base", "BTC"},       {"quote", "USDT"}};
    // The multiplier may come as a JSON number as well as a text.
    check_rows<InstrumentView>(instrument, {
                                               {"minimal", [](Json&) {}, "", ""},
                                               {"no market", drop("market"), "market", "missing"},
                                               {"market outside its set", set("market", "futures"), "market", "enum"},
                                               {"multiplier as number", set("base_multiplier", 1000), "", ""},
                                           });
    // Without a multiplier in the record the value is 1, so multiplying by it changes nothing.
    EXPECT_EQ(wire::parse<InstrumentView>(instrument.dump()).base_multiplier, wire::Decimal(1));

    // The instrument is nested whole, so an error inside it must carry the outer name too, as in
    // instrument.id.
    const Json resolved{{"ok", true},
                        {"detail", ""},
                        {"instrument", instrument},
                        {"account_kind", "unified"},
                        {"params", {{"symbol", "BTCUSDT"}, {"supported", {"a", "b"}}}}};
    check_rows<InstrumentResolveResult>(
        resolved, {
                      {"complete", [](Json&) {}, "", ""},
                      {"account kind outside its set", set("account_kind", "margin"), "account_kind", "enum"},
                      {"bad nested instrument", set("instrument.id", "x"), "instrument.id", "uuid"},
                      {"params not an object", set("params", Json::array()), "params", "type"},
                  });
    const auto r = wire::parse<InstrumentResolveResult>(resolved.dump());
    EXPECT_TRUE(r.api_tradable);
    EXPECT_EQ(r.base_multiplier, wire::Decimal(1));
    EXPECT_EQ(r.account_kind, AccountKind::unified);
    // The size is asserted first because the next lines index into the list. Params become pairs
    // of a name and a raw JSON value, which lets one hold a text and another an array.
    ASSERT_EQ(r.params.size(), 2u);
    EXPECT_EQ(r.params[1].first, "supported");
    EXPECT_EQ(r.params[1].second, Json({"a", "b"}));
    EXPECT_FALSE(r.code);
}

TEST(ReferenceModels, KeyTestsBalancesAndPositionModes)
{
    const Json result{{"ok", false}, {"detail", "rejected"}};
    check_rows<AccountTestResult>(
        result,
        {
            {"minimal", [](Json&) {}, "", ""},
            {"no detail", drop("detail"), "detail", "missing"},
            {"right outside its set", set("permissions", Json{{"withdraw", "maybe"}}), "permissions.withdraw", "enum"},
            {"position mode outside its set", set("position_mode", "netting"), "position_mode", "enum"},
        });
    // Rights that the answer does not mention are unknown and not denied. The two must stay apart,
    // since denied is a statement by the exchange and unknown is the lack of one.
    const auto minimal = wire::parse<AccountTestResult>(result.dump());
    EXPECT_EQ(minimal.permissions.perp_trade, KeyRight::unknown);
    EXPECT_EQ(minimal.permissions.spot_trade, KeyRight::unknown);
    EXPECT_EQ(minimal.permissions.withdraw, KeyRight::unknown);
    EXPECT_EQ(minimal.position_mode, PositionModeView::unknown);
    EXPECT_EQ(minimal.code, "");
    // Permissions are given in part here: spot_trade is missing from a present object and must
    // still come out as unknown, without disturbing the two that were sent.
    const auto granted = wire::parse<AccountTestResult>(std::string_view(
        R"({"ok":true,"detail":"","code":"key_accepted","permissions":{"perp_trade":"granted","withdraw":"denied"},)"
        R"("position_mode":"one_way","params":{"error":null}})"));
    EXPECT_EQ(granted.permissions.perp_trade, KeyRight::granted);
    EXPECT_EQ(granted.permissions.spot_trade, KeyRight::unknown);
    EXPECT_EQ(granted.permissions.withdraw, KeyRight::denied);
    EXPECT_EQ(granted.position_mode, PositionModeView::one_way);
    // A null parameter is kept as an entry with a null value and is not dropped from the list.
    EXPECT_TRUE(granted.params[0].second.is_null());

    const auto balance = wire::parse<AccountBalance>(std::string_view(R"({"ok":true,"available":"12.3400"})"));
    // The currency falls back to USDT when it is absent, yet a null in its place is refused
    // further down: the default stands in for a missing key, not for a null.
    EXPECT_EQ(balance.currency, "USDT");
    EXPECT_EQ(balance.available->to_sci_string(), "12.3400");
    EXPECT_FALSE(balance.total);
    EXPECT_FALSE(balance.detail);
    check_rows<AccountBalance>(Json{{"ok", true}}, {
                                                       {"no ok", drop("ok"), "ok", "missing"},
                                                       {"currency null", set("currency", nullptr), "currency", "type"},
                                                   });

    const auto mode = wire::parse<AccountPositionMode>(std::string_view(R"({"ok":true,"detail":"","mode":"hedge"})"));
    EXPECT_EQ(mode.mode, PositionModeView::hedge);
    EXPECT_FALSE(mode.required);
    // No value here means that the answer did not say. An explicit null is accepted as well, but a
    // text is refused.
    EXPECT_FALSE(mode.hedge_supported);
    check_rows<AccountPositionMode>(
        Json{{"ok", true}, {"detail", ""}},
        {
            {"hedge support as text", set("hedge_supported", "yes"), "hedge_supported", "type"},
            {"hedge support null", set("hedge_supported", nullptr), "", ""},
        });

    // An empty object is a valid answer and gives an empty list.
    EXPECT_TRUE(wire::parse<EgressIps>(std::string_view("{}")).ips.isEmpty());
    EXPECT_EQ(wire::parse<EgressIps>(std::string_view(R"({"ips":["203.0.113.7"]})")).ips,
              QList<QString>{"203.0.113.7"});
}

TEST(ReferenceModels, PackageTopHoldsTheVersionAndTheCommonModels)
{
    EXPECT_EQ(VERSION, "0.1.0");
    // The nine common models come with the one include.
    [[maybe_unused]] const std::tuple<AccountView, BindingConfigInput, BindingDetail, BindingListView, InstrumentView,
                                      OrderView, PositionView, StateSnapshot, WsEnvelope>
        models;
}

}  // namespace
}  // namespace qv::contracts::test
