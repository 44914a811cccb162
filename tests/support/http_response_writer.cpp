/*
 * Writes a scripted reply to a socket: the head first, then the body whole, in paced chunks or cut
 * short. Steps with a delay run from timers, the others run at once inside the call, so `done` may
 * be called before send_response() returns. Each path that writes a reply ends in either a close
 * or `done`, not both.
 */
#include "support/http_response_writer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace qv::testkit {

namespace {

// For these statuses a client expects no body, and would take body bytes for the start of the next
// reply.
bool has_no_body(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Runs `step` now or after `ms`, and only while the socket is still there.
void after(QTcpSocket* socket, int ms, std::function<void()> step)
{
    if (ms <= 0) {
        step();
        return;
    }
    // The socket is the timer's context, so its destruction cancels the step.
    QTimer::singleShot(ms, socket, std::move(step));
}

void finish(QTcpSocket* socket, bool close_connection, const std::function<void()>& done)
{
    if (close_connection) {
        // Orderly close: what was written still reaches the client.
        socket->disconnectFromHost();
        return;
    }
    if (done) done();
}

// Sends one chunk per step and passes the shared list on to the next. With chunks "a" and "b" and
// an interval of 50, "a" goes out at once, "b" after 50 ms, and the closing chunk right behind
// "b".
void send_chunks(QTcpSocket* socket, std::shared_ptr<QList<QByteArray>> left, int interval, bool close_connection,
                 std::function<void()> done)
{
    if (left->isEmpty()) {
        socket->write(encode_chunk({}));
        finish(socket, close_connection, done);
        return;
    }
    const QByteArray data = left->takeFirst();
    if (!data.isEmpty())  // an empty chunk would end the body early
        socket->write(encode_chunk(data));
    socket->flush();
    after(socket, left->isEmpty() ? 0 : interval, [=] { send_chunks(socket, left, interval, close_connection, done); });
}

}  // namespace

QByteArray response_head(const HttpResponse& response, bool close_connection)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      (response.reason.isEmpty() ? reason_phrase(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers.fields()) head += name + ": " + value + "\r\n";

    // A chunked reply gets no computed length. Otherwise a declared length comes first, then the
    // caller's own header field, then the body size.
    const bool user_length = response.headers.contains("Content-Length");
    if (response.mode == HttpResponse::Mode::Chunked) {
        if (!response.headers.contains("Transfer-Encoding")) head += "Transfer-Encoding: chunked\r\n";
    } else if (response.content_length) {
        head += "Content-Length: " + QByteArray::number(*response.content_length) + "\r\n";
    } else if (!user_length && !has_no_body(response.status)) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    if (close_connection && !response.headers.contains("Connection")) head += "Connection: close\r\n";
    return head + "\r\n";
}

// The size is hexadecimal and counts the data alone: 26 bytes give "1a", an empty array gives
// "0\r\n\r\n".
QByteArray encode_chunk(const QByteArray& data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

void send_response(QTcpSocket* socket, const HttpResponse& response, bool close_connection, bool head_request,
                   std::function<void()> done)
{
    using Mode = HttpResponse::Mode;
    if (response.mode == Mode::NoAnswer) return;
    const bool close = close_connection || response.close_after || response.mode == Mode::CloseMidBody;
    // The lambda copies the response, since the caller's object may be gone when the delay ends.
    after(socket, response.delay_ms, [=] {
        socket->write(response_head(response, close));
        // A HEAD reply still carries the Content-Length of the body it leaves out.
        if (head_request || has_no_body(response.status)) {
            finish(socket, close, done);
            return;
        }
        switch (response.mode) {
        case Mode::Chunked:
            send_chunks(socket, std::make_shared<QList<QByteArray>>(response.chunks), response.chunk_interval_ms, close,
                        done);
            return;
        case Mode::CloseMidBody:
            // With a body of 10 bytes and sent_bytes 4, the head promises 10 and the client gets 4
            // before the close.
            socket->write(response.body.left(response.sent_bytes));
            socket->flush();
            socket->disconnectFromHost();
            return;
        default:
            socket->write(response.body);
            finish(socket, close, done);
            return;
        }
    });
}

}  // namespace qv::testkit
