#include "qv_term_desktop/runtime/signatures/ed25519.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::signatures::ed25519::verify;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// RFC 8032, section 7.1, test 1 (empty message).
const QByteArray RFC_KEY = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const QByteArray RFC_SIGNATURE = hex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
    "5141438e7a100b");

// The identity point (x = 0, y = 1) in its canonical encoding.
const QByteArray IDENTITY = hex("0100000000000000000000000000000000000000000000000000000000000000");
// y = p + 1: the identity again, but not canonical (y >= p).
const QByteArray IDENTITY_Y_ABOVE_P = hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
// y = 1 with the sign bit set: x = 0 cannot be "negative".
const QByteArray IDENTITY_NEGATIVE_ZERO = hex("0100000000000000000000000000000000000000000000000000000000000080");
const QByteArray ZERO_SCALAR(32, '\0');

// Adds L to the little-endian scalar S of a signature: the same point equation, but S >= L.
QByteArray with_s_plus_l(QByteArray signature)
{
    static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned sum = static_cast<unsigned char>(signature[32 + i]) + L[i] + carry;
        signature[32 + i] = char(sum & 0xff);
        carry = sum >> 8;
    }
    return signature;
}

TEST(Ed25519, AcceptsTheRfcVectorAndRefusesAnyChangeToIt)
{
    EXPECT_TRUE(verify(RFC_KEY, {}, RFC_SIGNATURE));
    EXPECT_FALSE(verify(RFC_KEY, "x", RFC_SIGNATURE));
    QByteArray flipped = RFC_SIGNATURE;
    flipped[10] = char(flipped[10] ^ 0x01);
    EXPECT_FALSE(verify(RFC_KEY, {}, flipped));
    QByteArray other_key = RFC_KEY;
    other_key[0] = char(other_key[0] ^ 0x01);
    EXPECT_FALSE(verify(other_key, {}, RFC_SIGNATURE));
}

TEST(Ed25519, RefusesAScalarNotBelowTheGroupOrder)
{
    EXPECT_FALSE(verify(RFC_KEY, {}, with_s_plus_l(RFC_SIGNATURE)));
    // Every top nibble above L's own is out of range too.
    QByteArray high = RFC_SIGNATURE;
    high[63] = char(0xf0);
    EXPECT_FALSE(verify(RFC_KEY, {}, high));
}

TEST(Ed25519, RefusesWrongLengthsWithoutThrowing)
{
    EXPECT_FALSE(verify(RFC_KEY.left(31), {}, RFC_SIGNATURE));
    EXPECT_FALSE(verify(RFC_KEY + '\0', {}, RFC_SIGNATURE));
    EXPECT_FALSE(verify(RFC_KEY, {}, RFC_SIGNATURE.left(63)));
    EXPECT_FALSE(verify({}, {}, {}));
}

// With A = R = the identity and S = 0 the equation [S]B = R + [k]A holds for every message, so
// these cases tell the encoding checks apart from the arithmetic.
TEST(Ed25519, SmallOrderPointsPassButNonCanonicalEncodingsDoNot)
{
    struct Case {
        const char* name;
        QByteArray key;
        QByteArray r;
        bool valid;
    };
    const Case cases[] = {
        {"identity key and R, canonical", IDENTITY, IDENTITY, true},
        {"key with y >= p", IDENTITY_Y_ABOVE_P, IDENTITY, false},
        {"key with x = 0 and the sign bit", IDENTITY_NEGATIVE_ZERO, IDENTITY, false},
        {"R with y >= p", IDENTITY, IDENTITY_Y_ABOVE_P, false},
        {"R with x = 0 and the sign bit", IDENTITY, IDENTITY_NEGATIVE_ZERO, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verify(c.key, "any message", c.r + ZERO_SCALAR), c.valid) << c.name;
    }
}

TEST(Ed25519, RefusesAKeyThatIsNotAPoint)
{
    // y = 2 has no x on the curve (x^2 = 3 / (4d + 1) is not a square mod p).
    const QByteArray not_a_point = hex("0200000000000000000000000000000000000000000000000000000000000000");
    EXPECT_FALSE(verify(not_a_point, {}, IDENTITY + ZERO_SCALAR));
}

}  // namespace
