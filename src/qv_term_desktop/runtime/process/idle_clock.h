#pragma once

// The user's idle time for the screen lock: the desktop's own idle time where the system tells
// it, otherwise the time since the last input to this program (which counts work in other
// programs as idle, so the lock comes sooner, never later).

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace qv::process {

class IdleClock : public QObject {
public:
    using SystemIdle = std::function<std::optional<std::uint64_t>()>;

    // Watches the input to the whole application; `system` defaults to the platform's idle time.
    explicit IdleClock(SystemIdle system = {}, QObject* parent = nullptr);
    ~IdleClock() override;

    std::uint64_t idle_ms() const;
    // Counts from now, as after an input (an unlock does this).
    void touch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SystemIdle system_;
    QElapsedTimer since_input_;
};

}  // namespace qv::process
