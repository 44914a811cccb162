/*
 * Passes the interface scale to Qt through the environment and switches the autostart entry. The
 * factor is written twice, once for Qt and once as a marker, so that a later call or a child
 * process can tell it from one set outside.
 */
#include "qv_term_desktop/runtime/config/ui_scale.h"

#include "qv_term_desktop/platform/autostart.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace qv::config {

bool apply_ui_scale(int percent)
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    const QByteArray marker = qgetenv("QV_TERM_UI_SCALE");
    // Equal values mean that an earlier call wrote the factor, so it may be replaced; a factor
    // without a matching marker is left alone.
    const bool ours = !factor.isEmpty() && marker == factor;
    if (!factor.isEmpty() && !ours) {
        return false;
    }
    if (percent == 100) {
        // Both go together, so that a child process does not inherit the old scale.
        qunsetenv("QT_SCALE_FACTOR");
        qunsetenv("QV_TERM_UI_SCALE");
        return false;
    }
    // Shortest form of percent / 100: 70 -> "0.7", 110 -> "1.1", 125 -> "1.25".
    QByteArray text =
        QByteArray::number(percent / 100) + '.' + QByteArray::number(percent % 100).rightJustified(2, '0');
    // Zeros go only from the end: 105 stays "1.05", while 200 goes from "2.00" to "2." and loses
    // its point below.
    while (text.endsWith('0')) {
        text.chop(1);
    }
    if (text.endsWith('.')) {
        text.chop(1);
    }
    qputenv("QT_SCALE_FACTOR", text);
    qputenv("QV_TERM_UI_SCALE", text);
    return true;
}

QString autostart_command()
{
    // The built program starts the terminal by itself, packaged or from the development tree.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    return QString::fromStdString(platform::autostart_command_line(program.toStdString(), {}));
}

void apply_autostart(bool enabled, const std::optional<QString>& command)
{
    if (enabled) {
        platform::write_autostart(AUTOSTART_NAME, (command ? *command : autostart_command()).toStdString());
    } else {
        platform::remove_autostart(AUTOSTART_NAME);
    }
}

}  // namespace qv::config
