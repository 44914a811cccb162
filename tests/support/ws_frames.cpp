/*
 * Builds and parses WebSocket frames on plain byte arrays, without a socket. A caller appends
 * received bytes to a buffer and calls take_ws_frame until it stops returning Frame; what is left
 * of a partial frame stays for the next read.
 */
#include "support/ws_frames.h"

#include <QCryptographicHash>

namespace qv::testkit {

namespace {

constexpr qint64 MAX_FRAME_BYTES = 64 * 1024 * 1024;

}  // namespace

QByteArray encode_ws_frame(quint8 opcode, const QByteArray& payload, bool fin)
{
    QByteArray frame;
    frame.append(char((fin ? 0x80 : 0x00) | (opcode & 0x0F)));
    const quint64 size = quint64(payload.size());
    // The shortest length form is chosen: 125 fits in the second byte, 126 becomes 126, 0x00,
    // 0x7E, and 70000 becomes 127 followed by eight bytes ending in 01 11 70.
    if (size < 126) {
        frame.append(char(size));
    } else if (size <= 0xFFFF) {
        frame.append(char(126));
        frame.append(char(size >> 8));
        frame.append(char(size & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((size >> shift) & 0xFF));
    }
    return frame + payload;
}

QByteArray ws_close_payload(quint16 code, const QByteArray& reason)
{
    QByteArray payload;
    payload.append(char(code >> 8));
    payload.append(char(code & 0xFF));
    return payload + reason;
}

WsFrameResult take_ws_frame(QByteArray& buffer, WsFrame& out)
{
    // NeedMore leaves the buffer untouched, so parsing restarts at the first byte next time.
    // Header fields of `out` may already be overwritten by then; use them after Frame.
    if (buffer.size() < 2) return WsFrameResult::NeedMore;
    const auto byte = [&](qsizetype i) { return quint8(buffer.at(i)); };
    out.fin = (byte(0) & 0x80) != 0;
    out.opcode = byte(0) & 0x0F;
    out.masked = (byte(1) & 0x80) != 0;
    quint64 size = byte(1) & 0x7F;
    qsizetype pos = 2;
    if (size == 126 || size == 127) {
        const int width = size == 126 ? 2 : 8;
        if (buffer.size() < pos + width) return WsFrameResult::NeedMore;
        size = 0;
        for (int i = 0; i < width; ++i) size = (size << 8) | byte(pos + i);
        pos += width;
    }
    // Checked before waiting for the payload, so an oversized length is refused from the header
    // alone, and the later casts to qsizetype cannot overflow.
    if (size > quint64(MAX_FRAME_BYTES)) return WsFrameResult::Error;
    QByteArray mask;
    if (out.masked) {
        if (buffer.size() < pos + 4) return WsFrameResult::NeedMore;
        mask = buffer.mid(pos, 4);
        pos += 4;
    }
    if (quint64(buffer.size() - pos) < size) return WsFrameResult::NeedMore;
    out.payload = buffer.mid(pos, qsizetype(size));
    if (out.masked) {
        for (qsizetype i = 0; i < out.payload.size(); ++i) out.payload[i] = char(out.payload[i] ^ mask[i % 4]);
    }
    buffer.remove(0, pos + qsizetype(size));
    return WsFrameResult::Frame;
}

QByteArray ws_accept_key(const QByteArray& client_key)
{
    static const QByteArray GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    return QCryptographicHash::hash(client_key.trimmed() + GUID, QCryptographicHash::Sha1).toBase64();
}

}  // namespace qv::testkit
