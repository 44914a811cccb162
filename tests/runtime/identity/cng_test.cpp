/*
 * Checks the P-256, AES-GCM and HKDF functions against fixed answers and against the OpenSSL
 * reference in crypto_reference.h. Keys made during a test are compared through relations that
 * hold for any key, such as both sides of an ECDH agreement reaching the same secret. The tests
 * also pin the byte layouts that other code depends on: 65-byte points, 104-byte private blobs and
 * 64-byte signatures.
 */
#include "crypto_reference.h"

#include <gtest/gtest.h>

namespace qv::identity::test {
namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typo in a constant shortens
// the result and raises no error.
QByteArray unhex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST(Cng, MalformedPointsAreValueErrorsBeforeAnyKeyIsMade)
{
    // One input has the right first byte but is a byte short, the other has the right length but a
    // prefix for the compressed form.
    const QByteArray short_point(64, '\x04');
    QByteArray compressed_prefix(65, '\x01');
    compressed_prefix[0] = '\x02';
    for (const QByteArray& point : {short_point, compressed_prefix}) {
        EXPECT_THROW(ecdh_agree(point), std::invalid_argument);
        EXPECT_THROW(ecdsa_verify(point, QByteArray(32, 0), QByteArray(64, 0)), std::invalid_argument);
    }
    // The form is right, 65 bytes starting with 0x04, but the coordinates are not on the curve.
    // This passes the check of the form and fails later, hence CngError and not invalid_argument.
    QByteArray off_curve(65, '\x01');
    off_curve[0] = '\x04';
    EXPECT_THROW(ecdsa_verify(off_curve, QByteArray(32, 0), QByteArray(64, 0)), CngError);
    EXPECT_THROW(ecdh_agree(off_curve), CngError);
}

TEST(Cng, AesGcmKnownAnswers)
{
    const QByteArray key(32, '\0');
    const QByteArray iv(12, '\0');
    // With nothing to encrypt the output is the 16-byte tag alone. The next case gives 32 bytes,
    // 16 of ciphertext followed by the tag.
    EXPECT_EQ(aes_gcm_seal(key, iv, {}, {}).toHex(), QByteArray("530f8afbc74536b9a963b4f1c4cb738b"));
    EXPECT_EQ(aes_gcm_seal(key, iv, QByteArray(16, '\0'), {}).toHex(),
              QByteArray("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"));
    const QByteArray with_aad = aes_gcm_seal(key, iv, "plain", "aad");
    EXPECT_EQ(reference_gcm_open(key, iv, with_aad, "aad"), std::optional<QByteArray>("plain"));
    // The additional data is not part of the output but goes into the tag, so opening with another
    // value must fail.
    EXPECT_EQ(reference_gcm_open(key, iv, with_aad, "other"), std::nullopt);
    // The key must be 32 bytes and the IV 12; 16 is refused for either.
    EXPECT_THROW(aes_gcm_seal(QByteArray(16, 0), iv, {}, {}), std::invalid_argument);
    EXPECT_THROW(aes_gcm_seal(key, QByteArray(16, 0), {}, {}), std::invalid_argument);
}

TEST(Cng, HkdfKnownAnswer)
{
    // The arguments are secret, salt, info and length. SHA-256 yields 32 bytes a block, so 42
    // bytes take one full block and the first 10 bytes of a second.
    const QByteArray okm =
        hkdf_sha256(QByteArray(22, '\x0b'), unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm.toHex(),
              QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

TEST(Cng, EcdhSecretIsTheBigEndianXCoordinate)
{
    const auto [peer_blob, peer_point] = ecdsa_new();
    const auto [own_point, secret] = ecdh_agree(peer_point);
    EXPECT_EQ(own_point.size(), 65);
    EXPECT_EQ(own_point[0], '\x04');
    // The reference works from the peer's private blob and our public point, the opposite halves
    // to those ecdh_agree used.
    EXPECT_EQ(secret, reference_ecdh(peer_blob, own_point));
    EXPECT_NE(ecdh_agree(peer_point).first, own_point);  // ephemeral every time
}

TEST(Cng, SigningBlobsAndSignatures)
{
    const auto [blob, point] = ecdsa_new();
    // An 8-byte header, then X, Y and the private scalar of 32 bytes each: 8 + 96 = 104.
    ASSERT_EQ(blob.size(), 104);
    EXPECT_EQ(blob.left(8).toHex(), QByteArray("4543533220000000"));  // magic and key length, little-endian
    EXPECT_EQ(ecdsa_public(blob), point);
    const QList<QByteArray> digests = {sha256("one"), sha256("two")};
    const QList<QByteArray> signatures = ecdsa_sign(blob, digests);
    ASSERT_EQ(signatures.size(), 2);
    EXPECT_TRUE(ecdsa_verify(point, digests[0], signatures[0]));
    EXPECT_TRUE(ecdsa_verify(point, digests[1], signatures[1]));
    EXPECT_FALSE(ecdsa_verify(point, digests[1], signatures[0]));
    // A signature of the wrong length is simply not valid and gives false, whereas a malformed
    // point throws.
    EXPECT_FALSE(ecdsa_verify(point, digests[0], signatures[0].left(63)));
    QByteArray foreign = blob;
    foreign[0] = '\x45';
    // The fourth byte of the magic goes from 0x32 to 0x33. The length is still 104, so it is the
    // magic that gets the blob refused.
    foreign[3] = '\x33';
    EXPECT_THROW(ecdsa_sign(foreign, digests), std::invalid_argument);
    EXPECT_THROW(ecdsa_public(blob.left(103)), std::invalid_argument);
}

// A published P-256 signature over SHA-256("sample"), as r then s: the verifier reads the raw
// form in that order.
TEST(Cng, VerifiesAPublishedSignature)
{
    const QByteArray point = unhex("04"
                                   "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                                   "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    const QByteArray r = unhex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716");
    const QByteArray s = unhex("f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
    EXPECT_TRUE(ecdsa_verify(point, sha256("sample"), r + s));
    // The same halves in the other order must fail, which fixes r as the first 32 bytes.
    EXPECT_FALSE(ecdsa_verify(point, sha256("sample"), s + r));
}

TEST(Cng, PointForms)
{
    const auto [blob, point] = ecdsa_new();
    // The compressed prefix carries the parity of Y: the last byte of the point is the lowest byte
    // of Y, and an odd one gives 0x03.
    QByteArray compressed = QByteArray(1, (point[64] & 1) ? '\x03' : '\x02') + point.mid(1, 32);
    EXPECT_EQ(p256_point(compressed), point);
    EXPECT_EQ(p256_point(point), point);
    compressed[0] = compressed[0] == '\x02' ? '\x03' : '\x02';
    EXPECT_NE(p256_point(compressed), point);  // the other root

    // This X equals the field prime itself. Coordinates must be below it, so the point is refused
    // and not reduced to X = 0.
    QByteArray at_p = unhex("02ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    EXPECT_EQ(p256_point(at_p), std::nullopt);
    int without_root = 0;
    // Roughly half of all X values have no point on the curve, so a run of 40 should hold both
    // kinds. X is big-endian, so small values fit in the last byte.
    for (int x = 1; x <= 40; ++x) {
        QByteArray candidate(33, '\0');
        candidate[0] = '\x02';
        candidate[32] = static_cast<char>(x);
        const auto decoded = p256_point(candidate);
        without_root += decoded ? 0 : 1;
        if (decoded) {
            EXPECT_EQ(decoded->mid(1, 32), candidate.mid(1));
        }
    }
    EXPECT_GT(without_root, 0);
    // A single zero byte is the standard encoding of the point at infinity, which is no usable
    // key.
    EXPECT_EQ(p256_point(QByteArray(1, '\0')), std::nullopt);
    EXPECT_EQ(p256_point(point.left(64)), std::nullopt);
}

TEST(Cng, ErrorTextEndsWithTheStatus)
{
    const CngError error(QStringLiteral("открытие ключа"), NTE_BAD_KEYSET);
    // The message is Russian text in UTF-8, so it is decoded before comparing. The status is
    // printed in hex at the very end.
    EXPECT_TRUE(QString::fromUtf8(error.what()).endsWith(QStringLiteral(": 0x80090016")));
    EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("открытие ключа")));
}

}  // namespace
}  // namespace qv::identity::test
