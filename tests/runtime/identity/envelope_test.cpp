/*
 * Checks that a body sealed for a signer can be opened with the signer's key, that the device's
 * signature on it holds, and which inputs are refused. The fixture makes two fresh key pairs, and
 * seal() takes the two-step path: draft_body() prepares the message, then finish() adds a device
 * signature made outside the draft. The result is read back by reference_open(), a separate
 * reader, and compared with exact text.
 */
#include "crypto_reference.h"

#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/runtime/identity/sealing.h"

#include <gtest/gtest.h>

namespace qv::identity::test {
namespace {

class EnvelopeTest : public ::testing::Test {
protected:
    EnvelopeTest()
    {
        // Each call gives a pair, the private blob first and the public point second. The blob
        // signs and opens; the point goes into key_id() and b64_text().
        std::tie(signer_blob, signer_point) = ecdsa_new();
        std::tie(device_blob, device_point) = ecdsa_new();
        // The kid has to be derived from this same point: draft_body() throws when the two
        // disagree, as RefusedInputs checks.
        signer = SignerKey{key_id(signer_point), b64_text(signer_point)};
    }
    QString seal(const JsonValue& body, const Instant& at) const
    {
        const Draft draft = draft_body(signer, device_point, body, at);
        // The signature is over the SHA-256 of message(), so it can only be made once the draft
        // exists. ecdsa_sign() takes a list of digests and gives a list of signatures, hence
        // first().
        return draft.finish(ecdsa_sign(device_blob, {sha256(draft.message())}).first());
    }

    QByteArray signer_blob, signer_point, device_blob, device_point;
    SignerKey signer;
    // 2026-01-02T03:04:05Z
    Instant whole_second{1767323045LL * 1000000, 0};
};

TEST_F(EnvelopeTest, TheSignerOpensItAndChecksTheDevice)
{
    // The secret holds é as the UTF-8 bytes C3 A9. The literal is split after it because the c of
    // "cret" is a hex digit and would otherwise be read as part of the \xa9 escape.
    const JsonValue body = exchange_key_body(QStringLiteral("binance"), ExchangeKey{"key",
                                                                                    "s\xc3\xa9"
                                                                                    "cret",
                                                                                    std::nullopt});
    const QString text = seal(body, whole_second);
    const auto opened = reference_open(signer_blob, text);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->signature_ok);
    const QString device = b64_text(device_point);
    // The plaintext is the body's members in their order, followed by device and at, which
    // draft_body() adds. The missing passphrase is written as null, not left out.
    EXPECT_EQ(
        opened->plaintext,
        QByteArray(
            R"({"exchange": "binance", "api_key": "key", "api_secret": "s\u00e9cret", "passphrase": null, "device": ")") +
            device.toLatin1() + R"(", "at": "2026-01-02T03:04:05+00:00"})");

    // The envelope's own form: members in order, one line, ", " and ": ".
    std::vector<std::string> names;
    for (const auto& [name, value] : opened->envelope.members()) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"v", "kid", "epk", "iv", "ct", "device", "sig"}));
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("{\"v\": 1, \"kid\": \"") + signer.kid + QStringLiteral("\", \"epk\": \"")));
    EXPECT_EQ(key_id(signer_point).size(), 16);
}

TEST_F(EnvelopeTest, TwoSealsOfOneBodyShareNothingRandom)
{
    const JsonValue body = JsonValue::object({{"op", JsonValue::string("pair_request")}});
    // Body, instant and keys are the same for both seals, so a difference can only come from
    // values drawn anew each time.
    const auto a = reference_open(signer_blob, seal(body, whole_second))->envelope;
    const auto b = reference_open(signer_blob, seal(body, whole_second))->envelope;
    for (const char* name : {"epk", "iv", "ct", "sig"}) {
        EXPECT_NE(a.find(name)->text(), b.find(name)->text()) << name;
    }
}

TEST_F(EnvelopeTest, InstantText)
{
    Instant micro = whole_second;
    micro.unix_us += 7;
    EXPECT_EQ(iso_text(whole_second), QStringLiteral("2026-01-02T03:04:05+00:00"));
    EXPECT_EQ(iso_text(micro), QStringLiteral("2026-01-02T03:04:05.000007+00:00"));
    Instant east = whole_second;
    // 3 h 30 min is 12600 s. The offset moves the printed clock, not the instant: 03:04:05 plus
    // 03:30 gives 06:34:05.
    east.offset_s = 3 * 3600 + 30 * 60;
    EXPECT_EQ(iso_text(east), QStringLiteral("2026-01-02T06:34:05+03:30"));
    // One microsecond before the epoch has to round down to second -1 with a fraction of 999999;
    // division that truncates toward zero would give second 0 and a negative fraction.
    Instant before_epoch{-1, 0};
    EXPECT_EQ(iso_text(before_epoch), QStringLiteral("1969-12-31T23:59:59.999999+00:00"));
}

TEST_F(EnvelopeTest, RefusedInputs)
{
    const JsonValue body = JsonValue::object({{"op", JsonValue::string("x")}});
    EXPECT_THROW(draft_body(signer, device_point, body, Instant{0, std::nullopt}), std::invalid_argument);
    // draft_body() adds these two members itself, so a body that brings its own would hold the
    // name twice.
    for (const char* name : {"device", "at"}) {
        JsonValue bad = body;
        bad.add(name, JsonValue::string("x"));
        EXPECT_THROW(draft_body(signer, device_point, bad, whole_second), std::invalid_argument) << name;
    }
    SignerKey wrong_kid = signer;
    wrong_kid.kid = QStringLiteral("0000000000000000");
    EXPECT_THROW(draft_body(wrong_kid, device_point, body, whole_second), std::invalid_argument);
    SignerKey not_base64 = signer;
    not_base64.public_b64 = QStringLiteral("%%%");
    EXPECT_THROW(draft_body(not_base64, device_point, body, whole_second), std::invalid_argument);
    const Draft draft = draft_body(signer, device_point, body, whole_second);
    EXPECT_THROW(draft.finish(QByteArray(70, '\x30')), std::invalid_argument);
    // Five line feeds with none at the end make six lines. A trailing one would change the bytes
    // that the device signs.
    EXPECT_EQ(draft.message().count('\n'), 5);
    EXPECT_FALSE(draft.message().endsWith('\n'));
}

}  // namespace
}  // namespace qv::identity::test
