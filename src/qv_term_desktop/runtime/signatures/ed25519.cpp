#include "qv_term_desktop/runtime/signatures/ed25519.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>

namespace qv::signatures::ed25519 {
namespace {

constexpr int KEY_BYTES = 32;
constexpr int SIGNATURE_BYTES = 64;

// L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::array<std::uint8_t, 32> GROUP_ORDER = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Little-endian comparison of two 32-byte numbers: a < b.
bool less_than(const std::uint8_t* a, const std::uint8_t* b)
{
    for (int i = 31; i >= 0; --i) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

// The checks of a point encoding that OpenSSL leaves out. y is the low 255 bits: y >= p =
// 2^255 - 19 is not canonical. x = 0 exactly when y^2 = 1 (y = 1 or y = p - 1); with the sign
// bit set that encoding is not canonical either. Whether x exists at all OpenSSL checks itself
// (for A while decoding, for R by comparing it with the encoding it computes).
bool canonical_point(const std::uint8_t* encoded)
{
    std::array<std::uint8_t, 32> y{};
    for (int i = 0; i < 32; ++i) {
        y[i] = encoded[i];
    }
    y[31] &= 0x7f;
    const bool sign = (encoded[31] & 0x80) != 0;
    // p = 2^255 - 19 and p - 1, little-endian.
    std::array<std::uint8_t, 32> p{};
    p.fill(0xff);
    p[0] = 0xed;
    p[31] = 0x7f;
    if (!less_than(y.data(), p.data())) {
        return false;
    }
    std::array<std::uint8_t, 32> one{};
    one[0] = 1;
    std::array<std::uint8_t, 32> p_minus_one = p;
    p_minus_one[0] = 0xec;
    if (sign && (y == one || y == p_minus_one)) {
        return false;
    }
    return true;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool verify(const QByteArray& public_key, const QByteArray& message, const QByteArray& signature)
{
    if (public_key.size() != KEY_BYTES || signature.size() != SIGNATURE_BYTES) {
        return false;
    }
    const auto* key_bytes = reinterpret_cast<const std::uint8_t*>(public_key.constData());
    const auto* sig_bytes = reinterpret_cast<const std::uint8_t*>(signature.constData());
    if (!canonical_point(key_bytes) || !canonical_point(sig_bytes) || !less_than(sig_bytes + 32, GROUP_ORDER.data())) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes, KEY_BYTES));
    if (!key) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), sig_bytes, SIGNATURE_BYTES,
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<std::size_t>(message.size())) == 1;
}

}  // namespace qv::signatures::ed25519
