#pragma once

// Polls the screener for the events its alerts fired and emits the new ones. The service's
// cursor delivers each event once; the first poll after every start only takes the cursor, so
// events that fired while the watcher was stopped are never told. GUI thread only.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/screener/alert_records.h"

#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

class QTimer;

namespace qv::screener {

class ScreenerApiClient;

inline constexpr int DEFAULT_POLL_S = 20;
inline constexpr int MIN_POLL_S = 5;

class AlertEventsWatcher : public QObject {
    Q_OBJECT

public:
    explicit AlertEventsWatcher(std::shared_ptr<ScreenerApiClient> client, QObject* parent = nullptr);

    // Starts the timer and polls at once; nothing while it runs.
    void start();
    // Stops the timer and forgets the cursor; a poll still out then changes nothing.
    void stop();
    // What the timer does when it runs out (public for tests that move time by hand).
    void tick();

    bool running() const;
    bool busy() const { return busy_; }
    std::optional<std::int64_t> cursor() const { return cursor_; }
    int period_ms() const;

signals:
    // The new events of one poll, in the service's order.
    void fired(const QList<qv::screener::AlertEvent>& events);

private:
    async::Task<> poll(int generation);

    std::shared_ptr<ScreenerApiClient> client_;
    QTimer* timer_;
    std::optional<std::int64_t> cursor_;
    bool busy_ = false;
    int generation_ = 0;  // counts the starts
};

}  // namespace qv::screener
