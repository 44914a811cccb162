/*
 * Pins the rules for passcodes and for the scrypt parameters that turn them into keys: which
 * passcodes are turned down and why, how parameters are written and read back, and what key comes
 * out. The tables pair an input with its expected answer and print the failing entry. Calls to
 * derive_key go through off_gui, since it throws on the thread the tests run on.
 */
#include "identity_fixture.h"

#include "qv_term_desktop/runtime/identity/bytes.h"

namespace qv::identity::test {
namespace {

TEST(PasscodeRules, Problems)
{
    // Five characters are too short and six are enough. Length is counted after composition: the
    // accented entry has seven code points as written. Letters and digits of other scripts are
    // allowed, while a hyphen or a space is not.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("abcde"), QStringLiteral("short")},
        {QStringLiteral("k7-m2q"), QStringLiteral("charset")},
        {QStringLiteral("k7 m2q"), QStringLiteral("charset")},
        {QStringLiteral("k7m2q9"), std::nullopt},
        {QStringLiteral("ЖуК7рф"), std::nullopt},                             // Cyrillic letters
        {QStringLiteral("k٣m٧q٩"), std::nullopt},                             // Arabic-Indic digits
        {QStringLiteral("e\u0301e\u0301e\u0301x"), QStringLiteral("short")},  // four code points after NFC
        {QStringLiteral("123456"), QStringLiteral("obvious")},
    };
    for (const auto& [passcode, expected] : cases) {
        EXPECT_EQ(passcode_problem(passcode), expected) << passcode.toStdString();
    }
}

TEST(PasscodeRules, ObviousPasscodes)
{
    // A step may be other than one and may wrap: 135791 adds 2 each time, with 9 + 2 = 11 giving
    // 1. Letters can step by two as well, as in acegik. Case is ignored, and 963852741 runs down
    // the columns of a number pad.
    const QStringList obvious = {
        "123456", "654321", "890123", "321098", "135791",  // steps, wrapping through 9 and 0
        "qwerty", "ytrewq", "asdfgh", "ЙЦУКЕН", "фывапр", "QWERTY",   "aabbcc", "112233",   "abccba",
        "123321",  // doubled steps, stepped palindromes
        "ababab", "abcabc", "aaaaaa", "abcdef", "acegik", "PASSWORD", "Пароль", "iLoveYou", "963852741",
    };
    for (const QString& passcode : obvious) {
        EXPECT_TRUE(is_obvious(passcode)) << passcode.toStdString();
    }
    // Near misses that must pass. A known word counts only as the whole passcode, so password1 is
    // fine; in aabbcd the last pair breaks the doubling, and qwertu leaves the keyboard row order
    // at its last letter.
    const QStringList fine = {
        "password1", "k7m2q9", "xyzabc" /* no wrap from z to a */, "aabbcd", "abcdba", "qwertu", "1q2w3e4r5",
    };
    for (const QString& passcode : fine) {
        EXPECT_FALSE(is_obvious(passcode)) << passcode.toStdString();
    }
}

TEST(PasscodeRules, ParameterRecord)
{
    const KdfParams params{QByteArray(16, '\x01'), 1024, 8, 1};
    const wire::Json record = params.to_record();
    // Comparing the dumped text also fixes the order of the members, not just their values.
    EXPECT_EQ(record.dump(), R"({"name":"scrypt","n":1024,"r":8,"p":1,"salt":"AQEBAQEBAQEBAQEBAQEBAQ=="})");
    const auto back = KdfParams::from_record(&record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->salt, params.salt);
    // The tag is the first 16 hex digits of the salt's hash; the cost numbers do not enter into
    // it. A fresh salt therefore always means a new tag in practice, as the next check shows.
    EXPECT_EQ(params.tag(), QString::fromLatin1(hex(sha256(params.salt)).left(16)));
    EXPECT_NE(new_params().tag(), new_params().tag());
    EXPECT_EQ(new_params().salt.size(), 16);

    // Each record has one thing wrong. 524288 is a power of two but over the limit, true could
    // pass for 1 in a loose conversion, the short salt decodes to 15 bytes, and the lenient one
    // has a leading space that a forgiving decoder would skip.
    const std::vector<std::pair<const char*, wire::Json>> broken = {
        {"n not a power of two", {{"name", "scrypt"}, {"n", 1000}, {"r", 8}, {"p", 1}, {"salt", record["salt"]}}},
        {"n too large", {{"name", "scrypt"}, {"n", 524288}, {"r", 8}, {"p", 1}, {"salt", record["salt"]}}},
        {"r 17", {{"name", "scrypt"}, {"n", 1024}, {"r", 17}, {"p", 1}, {"salt", record["salt"]}}},
        {"p 5", {{"name", "scrypt"}, {"n", 1024}, {"r", 8}, {"p", 5}, {"salt", record["salt"]}}},
        {"p true", {{"name", "scrypt"}, {"n", 1024}, {"r", 8}, {"p", true}, {"salt", record["salt"]}}},
        {"short salt", {{"name", "scrypt"}, {"n", 1024}, {"r", 8}, {"p", 1}, {"salt", "AQEBAQEBAQEBAQEBAQEB"}}},
        {"lenient salt", {{"name", "scrypt"}, {"n", 1024}, {"r", 8}, {"p", 1}, {"salt", " AQEBAQEBAQEBAQEBAQEBAQ=="}}},
        {"no salt", {{"name", "scrypt"}, {"n", 1024}, {"r", 8}, {"p", 1}}},
        {"other name", {{"name", "argon2"}, {"n", 1024}, {"r", 8}, {"p", 1}, {"salt", record["salt"]}}},
    };
    for (const auto& [name, value] : broken) {
        EXPECT_FALSE(KdfParams::from_record(&value)) << name;
    }
    // A null pointer stands for a record that is not there, and reads as no parameters rather than
    // crashing.
    EXPECT_FALSE(KdfParams::from_record(nullptr));
}

TEST(PasscodeRules, DerivationKnownAnswerAndNormalForm)
{
    // scrypt test vector ("password", "NaCl", N 1024, r 8, p 16): the first 32 bytes.
    const QByteArray key = off_gui([] {
        // The parameters are built directly, so the limits of from_record, which would refuse this
        // four-byte salt, do not apply.
        return derive_key(QStringLiteral("password"), KdfParams{"NaCl", 1024, 8, 16});
    });
    EXPECT_EQ(hex(key), QByteArray("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"));

    // The composed and decomposed spellings derive the same key; another case does not.
    const KdfParams params = quick_params();
    // One params object serves all three calls, since another salt would change the key by itself.
    // Case matters here, although the check for obvious passcodes ignores it.
    const auto composed = off_gui([&] { return derive_key(QStringLiteral("caf\u00e9x1"), params); });
    const auto decomposed = off_gui([&] { return derive_key(QStringLiteral("cafe\u0301x1"), params); });
    const auto upper = off_gui([&] { return derive_key(QStringLiteral("CAF\u00c9X1"), params); });
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, upper);
    EXPECT_EQ(composed.size(), 32);
}

TEST(PasscodeRules, DerivationRefusesTheGuiThread)
{
    // Called without off_gui on purpose: the slow derivation must refuse to block the interface,
    // and says so with a logic error.
    EXPECT_THROW(derive_key(QStringLiteral("k7m2q9"), quick_params()), std::logic_error);
}

}  // namespace
}  // namespace qv::identity::test
