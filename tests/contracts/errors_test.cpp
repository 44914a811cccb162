/*
 * Keeps the refusal codes, the validation rules and the catalogue of user texts in step, and
 * checks how coded errors write their parameters. The catalogue tests read the JSON files from the
 * source tree, run expect_well_formed over every entry and then look up keys built from the codes
 * or rules. The last tests turn RefusalParams into JSON and compare the exact text, including
 * under a locale with a decimal comma.
 */
#include "qv_term_contracts/errors.h"

#include "support/test_data.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <clocale>
#include <regex>
#include <set>
#include <string>

namespace qv::contracts::test {
namespace {

using wire::Json;

// A catalogue file of the source tree.
Json catalogue(const char* name)
{
    // Climbs two levels from the test data directory, so moving either directory breaks the
    // lookup.
    const QString path =
        QDir(qv::testkit::data_dir())
            .absoluteFilePath(
                QStringLiteral("../../src/qv_term_desktop/runtime/i18n/catalog/%1").arg(QString::fromLatin1(name)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // ADD_FAILURE is used because a fatal assertion cannot appear in a function that returns a
        // value. The caller goes on with an empty object, and its own lookups then fail as well.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return Json::object();
    }
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

// Gives the names without braces: "Leg {leg}: leverage {leverage}" yields leg and leverage. A set
// ignores order and repeats, so a translation may arrange its placeholders differently.
std::set<std::string> placeholders(const std::string& text)
{
    static const std::regex name(R"(\{(\w+)\})");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
        out.insert((*it)[1]);
    }
    return out;
}

// Every entry has both languages, not empty, naming the same placeholders.
void expect_well_formed(const Json& texts)
{
    for (const auto& [key, entry] : texts.items()) {
        // The fatal checks come first because indexing a const Json by a key it lacks is
        // undefined. They leave this function only; the calling test carries on.
        ASSERT_TRUE(entry.is_object()) << key;
        ASSERT_TRUE(entry.contains("en") && entry.contains("ru")) << key;
        const std::string en = entry["en"];
        const std::string ru = entry["ru"];
        EXPECT_FALSE(en.empty() || ru.empty()) << key;
        EXPECT_EQ(placeholders(en), placeholders(ru)) << key;
    }
}

TEST(RefusalCodes, DistinctLowerSnakeCodesWithMatchingConstants)
{
    std::set<std::string_view> seen(REFUSAL_CODES.begin(), REFUSAL_CODES.end());
    // A duplicate code would make the set smaller than the array. Adding or removing a code means
    // changing both numbers.
    EXPECT_EQ(seen.size(), 69u);
    EXPECT_EQ(REFUSAL_CODES.size(), 69u);
    // regex_match has to cover the whole code, so one capital, hyphen or leading digit is enough
    // to fail.
    const std::regex snake("[a-z][a-z0-9_]*");
    for (const auto code : REFUSAL_CODES) {
        EXPECT_TRUE(std::regex_match(code.begin(), code.end(), snake)) << code;
        EXPECT_TRUE(is_refusal_code(code));
    }
    EXPECT_EQ(REFUSAL_CODES.front(), "session_gone");
    EXPECT_EQ(REFUSAL_CODES.back(), "order_below_exchange_min");
    EXPECT_EQ(SESSION_GONE, "session_gone");
    EXPECT_EQ(ACCOUNT_FROZEN, "account_frozen");
    EXPECT_EQ(MANDATE_REFUSED, "mandate_refused");
    EXPECT_EQ(DEVICE_REFUSED, "device_refused");
    EXPECT_EQ(PERIOD_NOT_ISO8601, "period_not_iso8601");
    // Lookup is exact: neither another case nor an empty text is recognised.
    EXPECT_FALSE(is_refusal_code("Session_Gone"));
    EXPECT_FALSE(is_refusal_code(""));
}

TEST(RefusalCodes, EveryCodeHasACatalogueText)
{
    const Json texts = catalogue("refusal.json");
    expect_well_formed(texts);
    for (const auto code : REFUSAL_CODES) {
        EXPECT_TRUE(texts.contains("refusal." + std::string(code))) << code;
    }
    // Nothing in the catalogue names a code that does not exist.
    for (const auto& [key, entry] : texts.items()) {
        // rfind with position 0 tests for the prefix, and must hold before the 8 characters of
        // "refusal." are cut off below.
        ASSERT_EQ(key.rfind("refusal.", 0), 0u) << key;
        const std::string rest = key.substr(8);
        // Keeps what stands before the next dot: "refusal.mandate_refused.stale" gives
        // "mandate_refused". Without a dot, find returns npos and the whole rest is the code.
        const std::string code = rest.substr(0, rest.find('.'));
        EXPECT_TRUE(is_refusal_code(code)) << key;
    }
    // A missing key gives an empty text, so the comparison fails with a readable message instead
    // of an exception.
    const auto en = [&](const std::string& key) { return texts.value(key, Json::object()).value("en", ""); };
    EXPECT_EQ(en("refusal.leverage_below_min"), "Leg {leg}: leverage {leverage} is below the exchange minimum ({min})");
    EXPECT_EQ(en("refusal.measure_lots_empty"),
              "No measurement lots: set them in “Spread data collection” (or “Measurement lot” for a manual binding)");
    EXPECT_EQ(en("refusal.manual_partial"), "partially: {reason}");
    // Here the reason is filled in through the placeholder, not chosen by a longer key as in the
    // sub-texts tested next.
    EXPECT_FALSE(texts.contains("refusal.manual_partial.reason"));
}

TEST(RefusalCodes, SubTextsByReason)
{
    const Json texts = catalogue("refusal.json");
    // Each reason is looked up as "refusal.<code>.<reason>", for instance
    // refusal.envelope_refused.stale. The check runs one way: an extra reason in the catalogue
    // does not fail it.
    const std::pair<std::string, std::vector<std::string>> reasons[] = {
        {"envelope_refused", {"raw_refused", "unknown_key", "stale"}},
        {"mandate_refused",
         {"required", "mismatch", "limit_required", "not_owner", "no_owner", "old_version", "stale", "no_mandate",
          "over_limit", "leverage_over", "size_unknown", "position_unknown", "invalid"}},
        {"device_refused",
         {"bad_code", "code_taken", "revoked", "not_member", "not_owner", "no_account_keys", "open_position",
          "position_unknown", "stale", "unknown_key", "not_configured", "unknown_signer", "invalid"}},
    };
    for (const auto& [code, list] : reasons) {
        for (const auto& reason : list) {
            EXPECT_TRUE(texts.contains("refusal." + code + "." + reason)) << code << "." << reason;
        }
    }
    // Reasons that mean the same to the user read the same, in both languages.
    EXPECT_EQ(texts["refusal.mandate_refused.size_unknown"], texts["refusal.mandate_refused.position_unknown"]);
    EXPECT_EQ(texts["refusal.envelope_refused.raw_refused"], texts["refusal.envelope_refused.unknown_key"]);
    EXPECT_EQ(texts["refusal.device_refused.stale"]["en"], "Check the computer clock and try again");
}

TEST(ValidationTexts, EveryRuleOfTheFacilityAndTheModels)
{
    const Json texts = catalogue("validation.json");
    expect_well_formed(texts);
    // The flag says whether the rule's text must name {limit}, as the rules that compare with a
    // bound do.
    const std::pair<const char*, bool> rules[] = {
        {"missing", false},
        {"type", false},
        {"enum", false},
        {"min_length", true},
        {"max_length", true},
        {"min_items", true},
        {"max_items", true},
        {"gt", true},
        {"ge", true},
        {"lt", true},
        {"le", true},
        {"int", false},
        {"int_range", false},
        {"decimal", false},
        {"datetime", false},
        {"uuid", false},
        {"json", false},
        {"key_form_both", false},
        {"key_form_missing", false},
        {"measure_lots_positive", false},
        {"measure_lots_unique", false},
    };
    for (const auto& [rule, has_limit] : rules) {
        const std::string key = std::string("validation.") + rule;
        ASSERT_TRUE(texts.contains(key)) << key;
        const std::string en = texts[key]["en"];
        // The placeholder must be there exactly when the flag is set: a text without it would hide
        // the bound, and one with it under a rule without a limit would have nothing to show.
        EXPECT_EQ(placeholders(en).count("limit"), has_limit ? 1u : 0u) << key;
        EXPECT_EQ(placeholders(en).count("path"), 0u) << key;
    }
}

TEST(CodedRefusals, CarryCodeDetailAndWireReadyParams)
{
    // The leverage is made from the text "0.50" and must be written with its trailing zero.
    // Decimals go out as strings, not as JSON numbers.
    const CodedError error(QStringLiteral("leverage_below_min"), "leverage too low",
                           {{QStringLiteral("leg"), QStringLiteral("A")},
                            {QStringLiteral("leverage"), wire::Decimal::from_string("0.50")},
                            {QStringLiteral("min"), wire::Decimal(1)}});
    EXPECT_STREQ(error.what(), "leverage too low");
    EXPECT_EQ(error.code, "leverage_below_min");
    // Here wire is called as a function, while wire:: elsewhere names a namespace.
    EXPECT_EQ(wire(error.params).dump(), R"({"leg":"A","leverage":"0.50","min":"1"})");

    const CodedNotFound missing(QStringLiteral("binding_not_found"), "no such binding");
    EXPECT_TRUE(missing.params.empty());
    EXPECT_STREQ(missing.what(), "no such binding");

    // Sequences become sorted lists of their items' texts; other values stay as they are.
    const RefusalParams params = {
        {QStringLiteral("names"), ParamList{QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("alpha")}},
        {QStringLiteral("supported"), ParamList{wire::Decimal::from_string("10"), wire::Decimal::from_string("2.5")}},
        {QStringLiteral("count"), std::int64_t{3}},
        {QStringLiteral("ok"), false},
        {QStringLiteral("none"), nullptr},
        {QStringLiteral("empty"), ParamList{}},
    };
    // List items are sorted as text, not by value: "10" stands before "2.5", and "Alpha" before
    // "alpha" because capitals sort first. The parameters themselves keep the order they were
    // given in.
    EXPECT_EQ(wire(params).dump(),
              R"({"names":["Alpha","alpha","beta"],"supported":["10","2.5"],"count":3,"ok":false,"none":null,)"
              R"("empty":[]})");
}

// Double items read as the shortest text that gives the number back, with a point whatever the
// process locale says (Qt takes it from the environment, and a Russian one writes "0,5").
TEST(CodedRefusals, DoubleItemsAreWrittenWithAPointInAnyLocale)
{
    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool comma_locale = false;
    // Locale names differ between systems and none may be installed. The test then runs under the
    // current locale, and the flag only changes the failure message.
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma_locale = true;
            break;
        }
    }
    const RefusalParams params = {{QStringLiteral("steps"), ParamList{0.5, 2.5e-7, 3.0, 0.1}}};
    const std::string written = wire(params).dump();
    // The locale belongs to the whole process, so it is restored once the text has been made;
    // otherwise later tests would run under it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // The smallest number comes third because the order is that of the texts: "0.1", "0.5",
    // "2.5e-07", "3".
    EXPECT_EQ(written, R"({"steps":["0.1","0.5","2.5e-07","3"]})") << (comma_locale ? "under a comma locale" : "");
}

}  // namespace
}  // namespace qv::contracts::test
