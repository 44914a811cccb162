#pragma once

// One open stream: the account state ("/ws"), one binding ("/ws/strategy") or one chart
// ("/ws/chart"), each sending its frames on its own clock. The state and binding streams send
// a block only when it changed since the last frame of the same connection; the first frame
// carries every block.

#include "faults.h"
#include "sim_world.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <array>
#include <map>
#include <memory>
#include <string>

namespace qv::standin {

class Stream : public QObject {
public:
    enum class Kind { state, binding, chart };

    // Takes the socket; the first frame goes out at once.
    Stream(World& world, Faults& faults, std::unique_ptr<QWebSocket> socket, Kind kind, QUuid binding, ChartQuery chart,
           int period_ms);
    ~Stream() override;

    bool ended() const { return ended_; }

private:
    void send();
    void end();
    QByteArray frame_text();

    World& world_;
    Faults& faults_;
    std::unique_ptr<QWebSocket> socket_;
    Kind kind_;
    QUuid binding_;
    ChartQuery chart_;
    QTimer timer_;
    bool ended_ = false;
    std::int64_t event_seq_ = 0;
    std::map<std::string, std::size_t> sent_;  // block name -> hash of its last text
};

}  // namespace qv::standin
