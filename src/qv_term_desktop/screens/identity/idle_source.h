#pragma once

// How long the user has left the computer alone, for the idle screen lock. Where the desktop
// tells (the X11 screen-saver extension, Windows' last input), that is the answer; elsewhere the
// time since the last keyboard or pointer input into this program, which locks sooner than the
// desktop's idle time would, never later.

#include <QObject>

namespace qv::screens::identity {

// Watches every input event of the application from its first use on.
class InputIdleWatch : public QObject {
    Q_OBJECT

public:
    // The one watch of the application, installed on first use.
    static InputIdleWatch& instance();
    // Seconds since the last input into this program (or since the watch was installed).
    double idle_seconds() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InputIdleWatch();
    qint64 last_ms_;
};

// The desktop's idle time when it tells, else the program's own input watch.
double system_idle_seconds();

}  // namespace qv::screens::identity
