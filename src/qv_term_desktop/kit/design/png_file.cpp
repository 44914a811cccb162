/*
 * Builds a PNG in memory from a QImage: the signature, then the header, pixel data and end chunks.
 * png_bytes lays out header and rows as plain bytes, and put_chunk frames each block with its
 * length, type and checksum, writing numbers in big-endian order through put_u32.
 */
#include "qv_term_desktop/kit/design/png_file.h"

#include <QtEndian>

#include <array>
#include <cstdint>

namespace qv::design {
namespace {

// The CRC-32 of ISO 3309 that every PNG chunk ends with.
std::uint32_t crc32(const char* data, qsizetype size, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    // Inverting here and again on return lets an earlier result be passed as crc to continue over
    // further data.
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i) {
        crc = table[(crc ^ std::uint8_t(data[i])) & 0xFFU] ^ (crc >> 8);
    }
    return ~crc;
}

void put_u32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// The length counts the data alone while the checksum covers type and data, so start is taken
// after the length is written.
void put_chunk(QByteArray& out, const char (&type)[5], const QByteArray& data)
{
    put_u32(out, std::uint32_t(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    put_u32(out, crc32(out.constData() + start, out.size() - start));
}

}  // namespace

QByteArray png_bytes(const QImage& image)
{
    if (image.isNull()) {
        return {};
    }
    // This format keeps red, green, blue and alpha in that byte order on any machine, as the file
    // needs.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    QByteArray header;
    put_u32(header, std::uint32_t(width));
    put_u32(header, std::uint32_t(height));
    header.append(char(8));     // bits per sample
    header.append(char(6));     // colour type: RGB with alpha
    header.append(3, char(0));  // deflate, adaptive filtering, no interlace
    QByteArray rows;
    // One filter byte precedes the pixels of each row: a 3 x 2 image takes 2 x (3 x 4 + 1) = 26
    // bytes.
    rows.reserve(qsizetype(height) * (qsizetype(width) * 4 + 1));
    for (int y = 0; y < height; ++y) {
        rows.append(char(0));  // filter: none
        rows.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), qsizetype(width) * 4);
    }
    // qCompress gives a zlib stream behind a four-byte length of its own.
    const QByteArray zlib = qCompress(rows).mid(4);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", zlib);
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace qv::design
