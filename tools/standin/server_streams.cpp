/*
 * Pushes JSON frames to one web socket at a fixed period, showing the whole state, a single
 * binding or a chart. Each timer tick runs send(), which first applies the simulated faults and
 * the backlog limit, then has frame_text() build the frame from the world. State and binding
 * frames carry only the blocks that changed, judged by hashes remembered per stream. Once ended_
 * is set, nothing more is sent.
 */
#include "server_streams.h"

#include "qv_term_contracts/events.h"
#include "qv_term_desktop/wire/model.h"

#include <functional>

namespace qv::standin {

using namespace qv::contracts;

namespace {

// Above this much unsent data a slow reader misses frames rather than the stand-in holding
// them all.
constexpr qint64 MAX_BACKLOG = 16 * 1024 * 1024;

// Replaces a block with null when its text hashes the same as when last included; the first time
// it goes out in full. A null therefore tells the client to keep what it has.
template <class Frame, std::size_t N>
void leave_out_unchanged(wire::Json& data, const std::array<FrameBlock<Frame>, N>& blocks,
                         std::map<std::string, std::size_t>& sent)
{
    for (const auto& block : blocks) {
        const std::string key(block.name);
        auto it = data.find(key);
        if (it == data.end() || it->is_null()) {
            continue;
        }
        const std::size_t hash = std::hash<std::string>{}(it->dump());
        auto known = sent.find(key);
        if (known != sent.end() && known->second == hash) {
            *it = nullptr;
        } else {
            sent[key] = hash;
        }
    }
}

}  // namespace

Stream::Stream(World& world, Faults& faults, std::unique_ptr<QWebSocket> socket, Kind kind, QUuid binding,
               ChartQuery chart, int period_ms)
    : world_(world),
      faults_(faults),
      socket_(std::move(socket)),
      kind_(kind),
      binding_(binding),
      chart_(std::move(chart))
{
    QObject::connect(socket_.get(), &QWebSocket::disconnected, this, [this] { ended_ = true; });
    // Nothing a client sends is read; what it may send is kept small all the same.
    socket_->setMaxAllowedIncomingFrameSize(64 * 1024);
    socket_->setMaxAllowedIncomingMessageSize(64 * 1024);
    // The service ignores what a client sends on its streams.
    timer_.setInterval(period_ms);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { send(); });
    timer_.start();
    // Sends the first frame as soon as the event loop runs, instead of a full period later.
    QTimer::singleShot(0, this, [this] { send(); });
}

Stream::~Stream()
{
    timer_.stop();
    if (socket_) {
        // Disconnected first, because abort() can emit the signal whose handler writes to this
        // half-destroyed object.
        QObject::disconnect(socket_.get(), nullptr, this, nullptr);
        socket_->abort();
    }
}

void Stream::end()
{
    ended_ = true;
    timer_.stop();
    if (socket_) {
        socket_->abort();
    }
}

QByteArray Stream::frame_text()
{
    wire::Json json;
    switch (kind_) {
    case Kind::state: {
        WsEnvelope envelope;
        envelope.type = QString::fromLatin1(WsEnvelope::TYPE.data(), qsizetype(WsEnvelope::TYPE.size()));
        envelope.data = world_.state_frame(event_seq_);
        json = wire::to_json(envelope);
        leave_out_unchanged(json["data"], STATE_BLOCKS, sent_);
        break;
    }
    case Kind::binding: {
        BindingDetailEnvelope envelope;
        envelope.type =
            QString::fromLatin1(BindingDetailEnvelope::TYPE.data(), qsizetype(BindingDetailEnvelope::TYPE.size()));
        envelope.data = world_.binding_frame(binding_);
        json = wire::to_json(envelope);
        leave_out_unchanged(json["data"], BINDING_BLOCKS, sent_);
        break;
    }
    case Kind::chart: {
        ChartEnvelope envelope;
        envelope.type = QString::fromLatin1(ChartEnvelope::TYPE.data(), qsizetype(ChartEnvelope::TYPE.size()));
        envelope.data = world_.chart_tick(binding_, chart_);
        json = wire::to_json(envelope);
        break;
    }
    }
    return QByteArray::fromStdString(json.dump());
}

void Stream::send()
{
    if (ended_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    if (faults_.drop_stream()) {
        end();
        return;
    }
    if (faults_.bad_frame()) {
        // Deliberately cut off before the data, so the client has to cope with a frame it cannot
        // parse.
        socket_->sendTextMessage(QStringLiteral("{\"type\": \"state\", \"data\": "));
        return;
    }
    // Must come before frame_text(): building a frame records its blocks as sent, and if it were
    // then dropped the client would never get those changes.
    if (socket_->bytesToWrite() > MAX_BACKLOG) {
        return;
    }
    try {
        socket_->sendTextMessage(QString::fromUtf8(frame_text()));
    } catch (const Refused&) {
        // The binding is gone: so is its stream.
        socket_->close(QWebSocketProtocol::CloseCodeNormal);
        ended_ = true;
    } catch (const std::exception&) {
        socket_->close(QWebSocketProtocol::CloseCodeBadOperation);  // an internal error
        ended_ = true;
    }
}

}  // namespace qv::standin
