/*
 * Checks the mandate that build() makes from a list of legs, and the signed receipts that verify()
 * and accepted_legs() read. Mandates are compared as exact canonical bytes. The receipts come from
 * the fixture, which signs the canonical form but embeds the text as given, so a test can change
 * the layout, a value, the signature or the key list and see whether the receipt still holds. Two
 * key pairs serve as the right and the wrong signer. The last test covers which keys ReceiptKeys
 * offers for a signer id.
 */
#include "crypto_reference.h"

#include "qv_term_desktop/runtime/identity/mandate.h"
#include "qv_term_desktop/runtime/identity/receipts.h"

#include <gtest/gtest.h>

namespace qv::identity::test {
namespace {

using wire::Decimal;

// Reads the names back from the canonical text, so they come out in sorted order whatever order
// build() added them in. The parser keeps member order, so the list shows the order of the bytes.
std::vector<std::string> names(const JsonValue& object)
{
    std::vector<std::string> out;
    const auto parsed = parse_json(canonical(object).toStdString());
    for (const auto& [name, value] : parsed->members()) {
        out.push_back(name);
    }
    return out;
}

TEST(Mandate, NumberText)
{
    // Limits are written in plain notation, with no exponent, no trailing zeros and no minus on
    // zero: 1E+2 gives 100. The far-off 5 in the last case is lost to rounding, which leaves 1.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"1.50", "1.5"},        {"1E+2", "100"},   {"0.000", "0"},
        {"0.00001", "0.00001"}, {"-0", "0"},       {"123.4500", "123.45"},
        {"5.00", "5"},          {"-2.10", "-2.1"}, {"1.00000000000000000000000000005", "1"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(number(Decimal::from_string(std::string_view(in))), QString::fromLatin1(out)) << in;
    }
}

TEST(Mandate, CanonicalMemberOrderAndLimits)
{
    // The last two values are the position limit and then the leverage limit: 0.50 comes out as
    // max_position_base "0.5" and 5.00 as max_leverage "5".
    const MandateLeg limited{"ref-a",
                             "binance",
                             "perp",
                             "BTCUSDT",
                             Decimal::from_string(std::string_view("0.50")),
                             Decimal::from_string(std::string_view("5.00"))};
    const MandateLeg open{"ref-b", "okx", "spot", "BTC-USDT", std::nullopt, std::nullopt};
    // The binding goes in with upper-case letters and comes out in lower case, while the device
    // text keeps its case.
    const JsonValue mandate = build(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), 3,
                                    QStringLiteral("REVWSUNF"), {limited, open}, Instant{1767323045LL * 1000000, 0});
    EXPECT_EQ(names(mandate), (std::vector<std::string>{"binding", "device", "issued_at", "legs", "v", "version"}));
    // Limits are JSON strings, not numbers, so no reader turns them into doubles by the way. A leg
    // without limits carries explicit nulls, so both legs have the same members.
    EXPECT_EQ(
        canonical(mandate),
        QByteArray(
            R"({"binding":"6f9619ff-8b86-d011-b42d-00c04fc964ff","device":"REVWSUNF",)"
            R"("issued_at":"2026-01-02T03:04:05+00:00","legs":[)"
            R"({"exchange":"binance","key":"ref-a","market":"perp","max_leverage":"5","max_position_base":"0.5","symbol":"BTCUSDT"},)"
            R"({"exchange":"okx","key":"ref-b","market":"spot","max_leverage":null,"max_position_base":null,"symbol":"BTC-USDT"}],)"
            R"("v":1,"version":3})"));
    // Versions start at 1, so 0 is refused, and so is an instant without an offset. A mandate with
    // no legs is valid and holds an empty list.
    EXPECT_THROW(build("b", 0, "d", {}, Instant{0, 0}), std::invalid_argument);
    EXPECT_THROW(build("b", 1, "d", {}, Instant{0, std::nullopt}), std::invalid_argument);
    EXPECT_EQ(canonical(build("b", 1, "d", {}, Instant{0, 0})).count("\"legs\":[]"), 1);
}

class ReceiptsTest : public ::testing::Test {
protected:
    ReceiptsTest()
    {
        // Results kept from an earlier test must not answer for this one.
        clear_receipt_cache();
        std::tie(blob, point) = ecdsa_new();
        std::tie(other_blob, other_point) = ecdsa_new();
        key = SignerKey{key_id(point), b64_text(point)};
        other = SignerKey{key_id(other_point), b64_text(other_point)};
    }
    // {"receipt": <receipt text>, "sig": ...} signed by `signer` over the canonical bytes.
    QString receipt(const std::string& receipt_text, const QByteArray& signer_blob) const
    {
        // The text must be valid JSON, since the result is dereferenced unchecked.
        const auto parsed = parse_json(receipt_text);
        const QByteArray sig = ecdsa_sign(signer_blob, {sha256(canonical(*parsed))}).first();
        return QStringLiteral("{\"receipt\": %1, \"sig\": \"%2\"}")
            .arg(QString::fromStdString(receipt_text), b64_text(sig));
    }
    // `version` is the one the caller expects, 2 by default. The signature and the key are right,
    // so nullopt comes from the receipt's content or from the expected version.
    std::optional<long long> legs(const std::string& receipt_text, std::optional<long long> version = 2) const
    {
        return accepted_legs(receipt(receipt_text, blob), QStringLiteral("b1"), version, {key});
    }

    QByteArray blob, point, other_blob, other_point;
    SignerKey key, other;
};

TEST_F(ReceiptsTest, VerifiedOverTheCanonicalBytesOfTheReceipt)
{
    // The names are out of order, one integer does not fit 64 bits, and 1.0 must not turn into 1.
    // A reader that passed numbers through a double would compute other bytes and fail the
    // signature.
    const std::string text = R"({"z": 1, "binding": "b1", "big": 123456789012345678901234567890, "f": 1.0})";
    const QString signed_text = receipt(text, blob);
    EXPECT_TRUE(verify(signed_text, {key}));
    EXPECT_TRUE(verify(signed_text, {other, key}));  // the first key that verifies
    EXPECT_FALSE(verify(signed_text, {other}));
    EXPECT_FALSE(verify(signed_text, {}));
    EXPECT_FALSE(verify(std::nullopt, {key}));

    // Re-ordered members and other white space are the same receipt; any changed value is not.
    QString reordered = signed_text;
    reordered.replace(QStringLiteral("{\"z\": 1, \"binding\": \"b1\","),
                      QStringLiteral("{ \"binding\":\"b1\" ,\n\"z\":1,"));
    EXPECT_TRUE(verify(reordered, {key}));
    // Two of these changes are slight: 1.0 and 1 are equal in value but differ in canonical text,
    // and 890 to 891 alters the last digit of a 30-digit integer, which a double could not tell
    // apart.
    for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{
             {"\"z\": 1", "\"z\": 2"}, {"1.0}", "1}"}, {"890,", "891,"}, {"\"b1\"", "\"b2\""}}) {
        QString changed = signed_text;
        changed.replace(QString::fromLatin1(from), QString::fromLatin1(to));
        EXPECT_FALSE(verify(changed, {key})) << from;
    }
}

TEST_F(ReceiptsTest, SignatureAndKidRules)
{
    // A kid inside the receipt binds it to the key of that name. In `misnamed` the real signer is
    // in the list too, but that does not help, because the receipt names the other key.
    const QString named = receipt(R"({"kid": ")" + key.kid.toStdString() + R"(", "x": 1})", blob);
    EXPECT_TRUE(verify(named, {other, key}));
    const QString misnamed = receipt(R"({"kid": ")" + other.kid.toStdString() + R"(", "x": 1})", blob);
    EXPECT_FALSE(verify(misnamed, {other, key}));  // the named key did not sign it

    const QString plain = receipt(R"({"x": 1})", blob);
    // Cut at the quotes, the last piece is the closing brace and the one before it is the
    // signature, hence -2.
    const QString sig = plain.section(u'"', -2, -2);
    const QByteArray raw = QByteArray::fromBase64(sig.toLatin1());
    QString short_sig = plain;
    // The 63 bytes are encoded afresh, so the base64 is well formed and just the length is wrong.
    short_sig.replace(sig, b64_text(raw.left(63)));
    EXPECT_FALSE(verify(short_sig, {key}));
    QString spaced = plain;
    // QByteArray::fromBase64() skips a space by default and would yield the same bytes, so this
    // asks verify() for a stricter decoding.
    spaced.replace(sig, sig.left(4) + u' ' + sig.mid(4));
    EXPECT_FALSE(verify(spaced, {key}));
    // Valid JSON of the wrong shape gives false and does not throw: first a list at the top, then
    // a number in place of the receipt.
    EXPECT_FALSE(verify(QStringLiteral("[1]"), {key}));
    EXPECT_FALSE(verify(QStringLiteral("{\"receipt\": 1, \"sig\": \"\"}"), {key}));

    SignerKey broken = key;
    // "AAAA" is well-formed base64 but decodes to three bytes, too few for a public point. The
    // broken key stands first, so the search has to go on past it.
    broken.public_b64 = QStringLiteral("AAAA");
    EXPECT_TRUE(verify(plain, {broken, key}));  // an unusable key is skipped
}

TEST_F(ReceiptsTest, AcceptedLegs)
{
    EXPECT_EQ(legs(R"({"binding": "b1", "version": 2, "status": "accepted", "legs": 2})"), 2);
    // Zero legs is a real answer and must stay distinct from nullopt, which means that there is no
    // matching accepted receipt.
    EXPECT_EQ(legs(R"({"binding": "b1", "version": 2, "status": "accepted", "legs": 0})"), 0);
    // Without an expected version nothing matches, even though the receipt is otherwise in order.
    EXPECT_EQ(legs(R"({"binding": "b1", "version": 2, "status": "accepted", "legs": 2})", std::nullopt), std::nullopt);
    // Each text departs from the accepted one in a single member. The last is the subtle one: 2.0
    // equals 2 but is not written as an integer, so it is not taken as a count.
    for (const char* text : {R"({"binding": "b2", "version": 2, "status": "accepted", "legs": 2})",
                             R"({"binding": "b1", "version": 3, "status": "accepted", "legs": 2})",
                             R"({"binding": "b1", "version": 2, "status": "pending", "legs": 2})",
                             R"({"binding": "b1", "version": 2, "status": "accepted", "legs": true})",
                             R"({"binding": "b1", "version": 2, "status": "accepted", "legs": -1})",
                             R"({"binding": "b1", "version": 2, "status": "accepted", "legs": "2"})",
                             R"({"binding": "b1", "version": 2, "status": "accepted", "legs": 2.0})"}) {
        EXPECT_EQ(legs(text), std::nullopt) << text;
    }
}

TEST_F(ReceiptsTest, KeysOfASigner)
{
    Registry registry;
    SignerEntry entry;
    entry.id = QStringLiteral("eu-1");
    entry.receipt = key;
    registry.signers.append({entry.id, entry});
    ReceiptKeys keys{std::make_shared<Registry>(registry), {other}};
    // Without a signer id the listed keys apply. With an id the registry's receipt key is used,
    // and an unknown id or a missing registry gives an empty list, not the listed keys; verify()
    // accepts nothing against an empty list.
    EXPECT_EQ(keys.of(std::nullopt), QList<SignerKey>{other});
    EXPECT_EQ(keys.of(QStringLiteral("eu-1")), QList<SignerKey>{key});
    EXPECT_TRUE(keys.of(QStringLiteral("us-1")).isEmpty());
    EXPECT_TRUE((ReceiptKeys{nullptr, {other}}.of(QStringLiteral("eu-1")).isEmpty()));
}

}  // namespace
}  // namespace qv::identity::test
