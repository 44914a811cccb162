/*
 * Checks how a signer registry is accepted: addresses are brought to one normal form, the manifest
 * is parsed under strict rules, and its signature is verified over a domain prefix followed by the
 * exact text. The fixture assembles manifests as raw JSON text from small builders, so a test can
 * spoil a single piece. parse() reads a manifest without a signature, while verify() also needs
 * the signature, the release key and the prefix.
 */
#include "crypto_reference.h"

#include "qv_term_desktop/runtime/identity/net_address.h"
#include "qv_term_desktop/runtime/identity/registry.h"
#include "runtime/signatures/test_key.h"

#include <gtest/gtest.h>

namespace qv::identity::test {
namespace {

// These bytes go in front of the manifest before signing, so a signature over the bare manifest
// text does not count for a registry.
const QByteArray DOMAIN_PREFIX = "qv-term/signer-registry/1\n";

TEST(NetAddress, NormalForms)
{
    const std::vector<std::pair<const char*, const char*>> v6 = {
        {"2001:DB8::1", "2001:db8::1"},
        {"2001:db8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:0db8:0000:0001:0000:0000:0000:0001", "2001:db8:0:1::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of equal runs
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {"::", "::"},
        {"::1", "::1"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"::ffff:c000:0201", "::ffff:192.0.2.1"},
        {"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
    };
    for (const auto& [in, out] : v6) {
        EXPECT_EQ(ipv6_normal(in), QString::fromLatin1(out)) << in;
    }
    // Among these are two gaps, a group of five digits, nine groups, seven groups with no gap to
    // fill the eighth, an empty zone after the percent sign, and a dotted part that is not at the
    // end.
    for (const char* bad : {"1::2::3", "12345::", ":1::", "1:2:3:4:5:6:7:8:9", "g::1", "1:2:3:4:5:6:7", "::1.2.3",
                            "fe80::1%", "1.2.3.4::"}) {
        EXPECT_EQ(ipv6_normal(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(ipv4_normal("192.0.2.1"), QStringLiteral("192.0.2.1"));
    // A leading zero is refused because some readers take such a number as octal, which would make
    // one text mean two addresses.
    for (const char* bad : {"010.1.1.1", "1.1.1", "256.1.1.1", "1.1.1.1.", " 1.1.1.1", "1.1.1.-1", "1..1.1"}) {
        EXPECT_EQ(ipv4_normal(bad), std::nullopt) << bad;
    }
    // 192 * 2^24 + 2 * 2^8 + 1 = 3221225985, which is 192.0.2.1. The next value is 2^32, the first
    // too large for IPv4, so it is read as IPv6.
    EXPECT_EQ(ip_of_integer("3221225985"), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(ip_of_integer("4294967296"), QStringLiteral("::1:0:0"));
    EXPECT_EQ(ip_of_integer("340282366920938463463374607431768211456"), std::nullopt);  // 2^128
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest()
    {
        // Only the public points are kept, because a manifest holds no private half.
        std::tie(std::ignore, envelope_point) = ecdsa_new();
        std::tie(std::ignore, receipt_point) = ecdsa_new();
    }
    // The kid is computed from the second argument while the first is what gets published, so a
    // test can pair a compressed key with the id of its uncompressed form, or with a wrong id.
    static std::string key_json(const QByteArray& encoded, const QByteArray& uncompressed)
    {
        return R"({"kid": ")" + key_id(uncompressed).toStdString() + R"(", "public": ")" +
               encoded.toBase64().toStdString() + R"("})";
    }
    // The ips argument is pasted in as raw JSON, and extra goes in just before the closing brace,
    // so it has to bring its own leading comma.
    std::string signer_json(const std::string& id = "eu-1", const std::string& ips = R"(["192.0.2.1", "2001:db8::1"])",
                            const std::string& extra = "") const
    {
        return R"({"id": ")" + id + R"(", "name": "Europe", "envelope": )" + key_json(envelope_point, envelope_point) +
               R"(, "receipt": )" + key_json(receipt_point, receipt_point) + R"(, "egress_ips": )" + ips + extra + "}";
    }
    // The serial is inserted without quotes, which lets a test pass true, 7.0 or a quoted text as
    // well as a number. The issue time is placed inside quotes.
    std::string manifest(const std::string& signers, const std::string& routes = R"({"binance": "eu-1"})",
                         const std::string& serial = "7", const std::string& issued = "2026-01-02T03:04:05Z",
                         const std::string& extra = "") const
    {
        return R"({"v": 1, "kind": "qv-term/signer-registry", "serial": )" + serial + R"(, "issued_at": ")" + issued +
               R"(", "signers": [)" + signers + R"(], "routes": )" + routes + extra + "}";
    }
    QString signed_hex(const std::string& text, const QByteArray& prefix = DOMAIN_PREFIX) const
    {
        return QString::fromLatin1(release.sign(prefix + QByteArray::fromStdString(text)).toHex());
    }
    // Signs and verifies the same text, so a failure here comes from the manifest's content and
    // not from its signature.
    Registry verified(const std::string& text) const
    {
        return registry::verify(QString::fromStdString(text), signed_hex(text), release.public_hex(), DOMAIN_PREFIX);
    }

    signatures::test::TestKey release;
    QByteArray envelope_point, receipt_point;
};

TEST_F(RegistryTest, AValidManifestReadsInOrder)
{
    const std::string second = signer_json("us-1", R"([3221225986])");
    const std::string text = manifest(signer_json() + ", " + second, R"({"okx": "us-1", "binance": "eu-1"})");
    const Registry reg = verified(text);
    EXPECT_EQ(reg.serial, 7);
    EXPECT_EQ(reg.issued_at.offsetFromUtc(), 0);
    EXPECT_EQ(reg.manifest, QString::fromStdString(text));
    EXPECT_EQ(reg.signers.first().first, QStringLiteral("eu-1"));
    // okx comes first because the text lists it first, though binance sorts before it; the routes
    // keep the order of the manifest.
    EXPECT_EQ(reg.routes.first().first, QStringLiteral("okx"));
    EXPECT_EQ(reg.signer_for(QStringLiteral("binance"))->envelope.public_b64, b64_text(envelope_point));
    EXPECT_EQ(reg.ips_for(QStringLiteral("okx")), QList<QString>{QStringLiteral("192.0.2.2")});
    // An exchange without a route gives a null signer and an empty address list, so callers have
    // to test the pointer before using it.
    EXPECT_EQ(reg.signer_for(QStringLiteral("kraken")), nullptr);
    EXPECT_TRUE(reg.ips_for(QStringLiteral("kraken")).isEmpty());
    EXPECT_EQ(reg.signature, signed_hex(text));
}

TEST_F(RegistryTest, CompressedKeysAreStoredUncompressed)
{
    // A compressed point is one parity byte and the 32 bytes of x. Byte 64 is the last one of y:
    // if it is odd the prefix is 03, otherwise 02.
    const QByteArray compressed = QByteArray(1, (receipt_point[64] & 1) ? '\x03' : '\x02') + receipt_point.mid(1, 32);
    std::string signer = signer_json();
    const std::string full = key_json(receipt_point, receipt_point);
    // The search text holds the receipt key's own id and bytes, so only the receipt entry is
    // swapped and the envelope key stays.
    signer.replace(signer.find(full), full.size(), key_json(compressed, receipt_point));
    const Registry reg = registry::parse(QString::fromStdString(manifest(signer)));
    EXPECT_EQ(reg.signers.first().second.receipt.public_b64, b64_text(receipt_point));
    EXPECT_EQ(reg.signers.first().second.receipt.kid, key_id(receipt_point));

    // The kid of the compressed bytes is not the key's id.
    std::string wrong = signer_json();
    wrong.replace(wrong.find(full), full.size(), key_json(compressed, compressed));
    EXPECT_THROW(registry::parse(QString::fromStdString(manifest(wrong))), RegistryError);
}

TEST_F(RegistryTest, RefusedManifests)
{
    // The x coordinate here equals the field prime of P-256, while a valid one must be below it.
    // The kid is made from the same bytes, so the point itself is the only thing wrong.
    const QByteArray at_p = QByteArray::fromHex("02ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    std::string bad_point = signer_json();
    const std::string full = key_json(envelope_point, envelope_point);
    bad_point.replace(bad_point.find(full), full.size(), key_json(at_p, at_p));
    // Each manifest breaks one rule and is otherwise well formed. 7.0 equals a whole number but is
    // not written as one, the naive time lacks an offset, and the two addresses in one entry are
    // spelled differently but share the normal form 2001:db8::1.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"extra member", manifest(signer_json(), R"({"binance": "eu-1"})", "7", "2026-01-02T03:04:05Z", R"(, "x": 1)")},
        {"no routes",
         R"({"v": 1, "kind": "qv-term/signer-registry", "serial": 7, "issued_at": "2026-01-02T03:04:05Z", "signers": [)" +
             signer_json() + "]}"},
        {"signer extra", manifest(signer_json("eu-1", R"(["192.0.2.1"])", R"(, "x": 1)"))},
        {"serial 0", manifest(signer_json(), R"({"binance": "eu-1"})", "0")},
        {"serial true", manifest(signer_json(), R"({"binance": "eu-1"})", "true")},
        {"serial text", manifest(signer_json(), R"({"binance": "eu-1"})", R"("5")")},
        {"serial 7.0", manifest(signer_json(), R"({"binance": "eu-1"})", "7.0")},
        {"naive time", manifest(signer_json(), R"({"binance": "eu-1"})", "7", "2026-01-02T03:04:05")},
        {"no signers", manifest("")},
        {"twice the id", manifest(signer_json() + ", " + signer_json())},
        {"bad id", manifest(signer_json("EU-1"))},
        {"point at p", manifest(bad_point)},
        {"same address twice", manifest(signer_json("eu-1", R"(["2001:DB8::1", "2001:db8:0::1"])"))},
        {"leading zero", manifest(signer_json("eu-1", R"(["010.1.1.1"])"))},
        {"no address", manifest(signer_json("eu-1", "[]"))},
        {"unknown route", manifest(signer_json(), R"({"binance": "us-9"})")},
        {"upper-case exchange", manifest(signer_json(), R"({"Binance": "eu-1"})")},
        {"not json", "{"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_THROW(registry::parse(QString::fromStdString(text)), RegistryError) << name;
    }
    try {
        registry::parse(QString::fromStdString(manifest(signer_json("eu-1", "[]"))));
    } catch (const RegistryError& e) {
        // The message has to open with the signer's id and the member at fault, so that a reader
        // can find the place in a long manifest.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("eu-1.egress_ips")));
    }
}

TEST_F(RegistryTest, SignatureRules)
{
    const std::string text = manifest(signer_json());
    const QString manifest_text = QString::fromStdString(text);
    const QString good = signed_hex(text);
    // Blanks around the signature and upper-case hex digits are accepted; the manifest text gets
    // no such leniency.
    EXPECT_NO_THROW(registry::verify(manifest_text, QStringLiteral("  ") + good.toUpper() + QStringLiteral("\n"),
                                     release.public_hex(), DOMAIN_PREFIX));
    // Signed by the right key but without the prefix, so it must not verify.
    EXPECT_THROW(registry::verify(manifest_text, signed_hex(text, {}), release.public_hex(), DOMAIN_PREFIX),
                 RegistryError);
    signatures::test::TestKey stranger;
    EXPECT_THROW(registry::verify(manifest_text, good, stranger.public_hex(), DOMAIN_PREFIX), RegistryError);
    // Dropping one hex digit leaves an odd count, which can't stand for whole bytes.
    EXPECT_THROW(registry::verify(manifest_text, good.left(good.size() - 1), release.public_hex(), DOMAIN_PREFIX),
                 RegistryError);
    // A trailing space means nothing in JSON, but the signature covers the exact text, so a
    // manifest must be stored and passed on unchanged.
    EXPECT_THROW(registry::verify(manifest_text + u' ', good, release.public_hex(), DOMAIN_PREFIX), RegistryError);
    // A build without a domain prefix (or release key) trusts no registry.
    EXPECT_THROW(registry::verify(manifest_text, good, release.public_hex(), QByteArray()), RegistryError);
    EXPECT_THROW(registry::verify(manifest_text, good, QString(), DOMAIN_PREFIX), RegistryError);
}

}  // namespace
}  // namespace qv::identity::test
