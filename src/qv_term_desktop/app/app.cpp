#include "qv_term_desktop/app/app.h"

#include "qv_term_desktop/runtime/process/version.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include <QApplication>
#include <QLabel>

namespace qv::app {

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Every refusal a service sends tells the account's freeze state first.
    account_security::install_freeze_hook();
    QApplication::setApplicationName(QStringLiteral("Quenvale | Velthorn"));
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    // The main window arrives with the application shell; until then the program shows
    // which build this is and stays open until the window is closed.
    QLabel label(QStringLiteral("Quenvale | Velthorn %1").arg(QString::fromLatin1(APP_VERSION)));
    label.setTextFormat(Qt::PlainText);
    label.setMinimumSize(480, 160);
    label.setAlignment(Qt::AlignCenter);
    label.setWindowTitle(QStringLiteral("Quenvale | Velthorn %1").arg(QString::fromLatin1(APP_VERSION)));
    label.show();
    return QApplication::exec();
}

}  // namespace qv::app
