#pragma once

#include <QByteArray>

namespace qv::testkit {

// The WebSocket framing a loopback server needs: writing unmasked server frames and reading
// the client's masked ones.
namespace ws_opcode {
constexpr quint8 CONTINUATION = 0x0;
constexpr quint8 TEXT = 0x1;
constexpr quint8 BINARY = 0x2;
constexpr quint8 CLOSE = 0x8;
constexpr quint8 PING = 0x9;
constexpr quint8 PONG = 0xA;
}  // namespace ws_opcode

struct WsFrame {
    bool fin = true;
    quint8 opcode = 0;
    bool masked = false;
    QByteArray payload;  // unmasked
};

QByteArray encode_ws_frame(quint8 opcode, const QByteArray& payload, bool fin = true);

// The payload of a close frame: the code in network order, then the reason.
QByteArray ws_close_payload(quint16 code, const QByteArray& reason = {});

enum class WsFrameResult { NeedMore, Frame, Error };
// Takes one frame off the front of `buffer`.
WsFrameResult take_ws_frame(QByteArray& buffer, WsFrame& out);

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
QByteArray ws_accept_key(const QByteArray& client_key);

}  // namespace qv::testkit
