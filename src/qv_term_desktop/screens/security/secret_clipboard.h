#pragma once

// Puts a secret (an authenticator key) on the system clipboard as a private item: marked for
// password managers and clipboard monitors so that clipboard history and cloud sync leave it
// out where the desktop honours the marks, and cleared again after a while if it is still there.

#include <QByteArray>
#include <QString>

#include <chrono>

class QMimeData;

namespace qv::screens::security {

inline constexpr std::chrono::milliseconds SECRET_CLEAR_AFTER = std::chrono::seconds(60);

// The marks of a private clipboard item: KDE's password-manager hint and the Windows formats
// that keep an item out of monitors, clipboard history and cloud upload.
inline constexpr const char* PASSWORD_HINT_FORMAT = "x-kde-passwordManagerHint";
inline const QByteArray PASSWORD_HINT = QByteArrayLiteral("secret");
inline constexpr const char* WINDOWS_PRIVATE_FORMATS[] = {
    "application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\"",
    "application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\"",
    "application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\"",
};

// The clipboard item for the text, with every private mark.
QMimeData* private_item(const QString& text);
// Puts the text on the clipboard (never the X11 selection) and clears it after `clear_after`
// unless something else has been copied meanwhile.
void copy_secret(const QString& text, std::chrono::milliseconds clear_after = SECRET_CLEAR_AFTER);

}  // namespace qv::screens::security
