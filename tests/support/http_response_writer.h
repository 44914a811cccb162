#pragma once

#include "support/http_types.h"

#include <QByteArray>

#include <functional>

class QTcpSocket;

namespace qv::testkit {

// The status line and header fields of a reply, ending with the blank line. Adds
// Content-Length (or Transfer-Encoding for chunked replies) and "Connection: close" when asked.
QByteArray response_head(const HttpResponse& response, bool close_connection);

// One chunk of a chunked body; an empty chunk is the last one.
QByteArray encode_chunk(const QByteArray& data);

// Writes `response` to `socket` as scripted: waits its delay, paces its chunks, stops short for
// close-mid-body, and closes the connection when `close_connection` or the reply asks. Calls
// `done` once the whole reply is written and the connection stays open; never for a reply that
// closes the connection or is never given.
void send_response(QTcpSocket* socket, const HttpResponse& response, bool close_connection, bool head_request,
                   std::function<void()> done);

}  // namespace qv::testkit
