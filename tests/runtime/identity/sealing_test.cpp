/*
 * Seals orders, mandates and exchange keys with a device key and opens or verifies the results
 * with a separate reference implementation. A passcode and its tag unlock the device key, which
 * KeySealing makes when there is none and replaces when it belongs to another tag. Each target
 * signer gets an envelope of its own. The clock is fixed, so the times inside are known in
 * advance.
 */
#include "crypto_reference.h"
#include "identity_fixture.h"

#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/identity/sealing.h"

namespace qv::identity::test {
namespace {

// Holds both halves of a signer's key pair: the blob opens envelopes in the tests, while the
// SignerKey given to the sealing code carries just the id and the public point.
struct Signer {
    Signer()
    {
        std::tie(blob, point) = ecdsa_new();
        key = SignerKey{key_id(point), b64_text(point)};
    }
    QByteArray blob, point;
    SignerKey key;
};

class SealingTest : public SecretsFolderTest {
protected:
    std::optional<OpenedEnvelope> open(const Signer& signer, const QString& text)
    {
        return reference_open(signer.blob, text);
    }
    static std::string plain_member(const OpenedEnvelope& opened, const char* name)
    {
        // The member has to exist, since the result of find() is used without a check.
        return parse_json(opened.plaintext.toStdString())->find(name)->text();
    }

    std::atomic<int> derivations{0};
    Kdf kdf = [this](const QString& passcode, const KdfParams& params) {
        ++derivations;
        // The tests call the sealing code directly on their own thread, where derive_key would
        // throw, so the derivation is moved off it here.
        return off_gui([&] { return derive_key(passcode, params); });
    };
    // The derivation has to be declared above this and the sealing below it, because each is built
    // from the one before.
    DeviceKeys device{SecretFile(path("device.json")), device_cipher, nullptr, QString(), kdf, quick_params};
    Signer k1, d1, d2;
    int default_asked = 0;
    KeySealing sealing{device,
                       [this] {
                           ++default_asked;
                           return QList<SignerKey>{d1.key, d2.key};
                       },
                       [] {
                           // 1767323045 seconds is 2026-01-02T03:04:05 UTC. In microseconds, with
                           // 250000 added, it gives the .250000 that the envelopes must show.
                           return Instant{1767323045LL * 1000000 + 250000, 0};
                       }};
    const QString passcode = QStringLiteral("k7m2q9");
    const QString tag = QStringLiteral("0123456789abcdef");
};

TEST_F(SealingTest, OrdersAreSealedPerRowWithOneKeyUse)
{
    const QList<JsonValue> bodies = {pair_request(QStringLiteral("12345678")), device_remove(QStringLiteral("AAAA"))};
    // The targets run parallel to the bodies. The first row names k1 and gets one envelope; the
    // second names nobody, so it falls back to the default keys d1 and d2 and gets two.
    const auto rows = sealing.seal_orders(
        passcode, tag, bodies, QList<std::optional<QList<SignerKey>>>{QList<SignerKey>{k1.key}, std::nullopt});
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[0].size(), 1);
    ASSERT_EQ(rows[1].size(), 2);
    // The default keys are fetched once, although they serve two envelopes.
    EXPECT_EQ(default_asked, 1);
    EXPECT_EQ(derivations, 2);  // one to make the key, one to use it for all three envelopes

    const auto first = open(k1, rows[0][0]);
    const auto second = open(d1, rows[1][0]);
    const auto third = open(d2, rows[1][1]);
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(first->signature_ok && second->signature_ok && third->signature_ok);
    EXPECT_EQ(plain_member(*first, "op"), "pair_request");
    EXPECT_EQ(plain_member(*second, "op"), "device_remove");
    for (const auto* opened : {&*first, &*second, &*third}) {
        EXPECT_EQ(plain_member(*opened, "at"), "2026-01-02T03:04:05.250000+00:00");
        EXPECT_EQ(QString::fromStdString(plain_member(*opened, "device")), device.info()->public_b64());
    }
    EXPECT_FALSE(open(k1, rows[1][0]));  // sealed for another signer
}

TEST_F(SealingTest, BadTargetsFailBeforeTheKeyIsMade)
{
    const QList<JsonValue> bodies = {pair_request(QStringLiteral("1"))};
    // One body with an empty list of targets is a mismatch of lengths. In the next call the row
    // exists but names no signer, which is a different error.
    EXPECT_THROW(sealing.seal_orders(passcode, tag, bodies, QList<std::optional<QList<SignerKey>>>{}),
                 std::invalid_argument);
    EXPECT_THROW(sealing.seal_orders(passcode, tag, bodies, QList<std::optional<QList<SignerKey>>>{QList<SignerKey>{}}),
                 NoSignerKeys);
    try {
        // Without a tag there is no passcode for the device key to be bound to, so this fails as a
        // mismatch.
        sealing.seal_orders(passcode, std::nullopt, bodies);
        ADD_FAILURE();
    } catch (const DeviceKeyError& e) {
        EXPECT_EQ(e.reason, QStringLiteral("mismatch"));
    }
    // The targets and the tag are checked first: no call above wrote a key file or spent a
    // derivation.
    EXPECT_FALSE(QFile::exists(path("device.json")));
    EXPECT_EQ(derivations, 0);
}

TEST_F(SealingTest, AKeyOfAnotherPasscodeIsReplaced)
{
    // This key is bound to a different tag from the one used below, so signing has to replace it
    // instead of failing.
    const DeviceInfo old = device.create(QStringLiteral("old111"), QStringLiteral("ffffffffffffffff"));
    // The callback is handed the device key and the time, so the mandates it builds name the fresh
    // key and not the old one.
    const auto signed_mandates = sealing.sign_mandates(passcode, tag, [](const QString& device_b64, const Instant& at) {
        return QList<JsonValue>{build(QStringLiteral("b1"), 1, device_b64, {}, at),
                                build(QStringLiteral("b2"), 4, device_b64, {}, at)};
    });
    const DeviceInfo fresh = *device.info();
    EXPECT_NE(fresh.point, old.point);
    ASSERT_EQ(signed_mandates.size(), 2);
    for (const SignedMandate& m : signed_mandates) {
        EXPECT_TRUE(m.mandate.contains(QStringLiteral("\"device\":\"") + fresh.public_b64() + u'"'));
        // The signature covers the hash of the mandate's exact text, so that text must reach the
        // verifier unchanged.
        EXPECT_TRUE(ecdsa_verify(fresh.point, sha256(m.mandate.toUtf8()), QByteArray::fromBase64(m.sig.toLatin1())));
    }
    EXPECT_TRUE(sealing.sign_mandates(passcode, tag, [](const QString&, const Instant&) { return QList<JsonValue>{}; })
                    .isEmpty());
}

TEST_F(SealingTest, ExchangeKeysAreSealedForTheDefaultKeys)
{
    const QList<QString> sealed = sealing.seal_all(passcode, tag, QStringLiteral("okx"),
                                                   ExchangeKey{QStringLiteral("k"), QStringLiteral("s"), std::nullopt});
    ASSERT_EQ(sealed.size(), 2);
    // Envelopes follow the order of the default keys, so index 1 is the one for d2.
    const auto opened = open(d2, sealed[1]);
    ASSERT_TRUE(opened);
    // An exchange without a passphrase gets an explicit null, so the member is still there for the
    // reader.
    EXPECT_TRUE(parse_json(opened->plaintext.toStdString())->find("passphrase")->is_null());
    EXPECT_EQ(ExchangeKey{}.printable(), QStringLiteral("ExchangeKey(…)"));
}

}  // namespace
}  // namespace qv::identity::test
