/*
 * Converts bytes to and from text and vectors, hashes them, draws random ones and overwrites
 * buffers that are done with. The two base64 readers differ in what they take: b64_strict accepts
 * only the canonical spelling, while b64_lenient first drops foreign characters and then checks
 * the rest. Both answer bad input with an empty optional, whereas random_bytes throws.
 */
#include "qv_term_desktop/runtime/identity/bytes.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace qv::identity {
namespace {

int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

QByteArray b64(const QByteArray& data)
{
    return data.toBase64();
}

QString b64_text(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

std::optional<QByteArray> b64_strict(const QByteArray& text)
{
    // An empty text passes and gives empty bytes, not an empty optional.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    qsizetype pad = 0;
    if (text.endsWith("==")) {
        pad = 2;
    } else if (text.endsWith('=')) {
        pad = 1;
    }
    const qsizetype body = text.size() - pad;
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (qsizetype i = 0; i < body; ++i) {
        // "=" has no value either, so padding inside the body is refused here.
        const int v = b64_value(text[i]);
        if (v < 0) {
            return std::nullopt;
        }
        // Old bits simply shift out at the top. For "TQ==" the values 19 and 16 make 1232 with 12
        // bits; the upper 8 give 77, "M", and the 4 left over are zero. "TR==" would leave 1 there
        // and is refused.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Left-over bits must be zero (a canonical encoding).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> b64_strict(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    return b64_strict(text.toLatin1());
}

std::optional<QByteArray> b64_lenient(const QByteArray& text)
{
    QByteArray kept;
    kept.reserve(text.size());
    for (const char c : text) {
        // "-" and "_" of the URL-safe alphabet are dropped like blanks, not translated.
        if (b64_value(c) >= 0 || c == '=') {
            kept.append(c);
        }
    }
    // Padding stands only at the end, and what is left must make whole groups of four.
    const qsizetype first_pad = kept.indexOf('=');
    if (first_pad >= 0) {
        for (qsizetype i = first_pad; i < kept.size(); ++i) {
            if (kept[i] != '=') {
                return std::nullopt;
            }
        }
        // The number of "=" signs is not compared with the length: "QQ", "QQ=" and "QQ==" reach
        // the decoder alike.
        kept.truncate(first_pad);
    }
    // Two or three characters after the last full group still hold one or two bytes, but a single
    // one has 6 bits, too few for a byte.
    if (kept.size() % 4 == 1) {
        return std::nullopt;
    }
    auto result =
        QByteArray::fromBase64Encoding(kept, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return *result;
}

QByteArray hex(const QByteArray& data)
{
    return data.toHex();
}

QByteArray sha256(const QByteArray& data)
{
    QByteArray out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray random_bytes(int count)
{
    QByteArray out(count, '\0');
    // Any result but 1 means the buffer cannot be used as random, so it must not be returned. A
    // count of 0 gives an empty array without asking.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) {
        throw std::runtime_error("the secure random source failed");
    }
    return out;
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        // OPENSSL_cleanse is used because a plain memset before a clear may be optimised away.
        // data() detaches a shared array, so the overwrite reaches other holders' bytes only if
        // they are wiped too.
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    bytes.clear();
}

void wipe(QString& text)
{
    if (!text.isEmpty()) {
        OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipe(std::vector<std::uint8_t>& bytes)
{
    if (!bytes.empty()) {
        // This must come before clear(), which sets the size to 0 but keeps the allocation and
        // what is in it.
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    bytes.clear();
}

std::vector<std::uint8_t> to_vector(const QByteArray& bytes)
{
    // The result is a separate copy that needs a wipe of its own. Negative chars become 128 to
    // 255, so the bit pattern is kept.
    return {bytes.cbegin(), bytes.cend()};
}

QByteArray to_bytes(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace qv::identity
