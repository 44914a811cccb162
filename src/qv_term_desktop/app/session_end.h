#pragma once

// How the desktop ends the terminal. SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C, the
// terminal it runs in closed) start the same orderly shutdown as the tray's Quit; a second one
// during that shutdown ends the process at once. The session manager's commit-data request, sent
// before the session ends and possibly withdrawn, saves the state kept across runs and nothing
// more.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace qv::app {

class SessionEnd : public QObject {
public:
    // `quit` starts the orderly shutdown; `save` writes the state kept across runs.
    SessionEnd(std::function<void()> quit, std::function<void()> save, QObject* parent = nullptr);
    // The signals act as they did before again.
    ~SessionEnd() override;

    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

private:
    void on_request();

    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv::app
