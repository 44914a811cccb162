/*
 * Builds a clipboard item that carries the secret together with its privacy marks, hands it to the
 * system clipboard and arms a one-shot timer that empties the clipboard later, provided it still
 * holds that very item.
 */
#include "qv_term_desktop/screens/security/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace qv::screens::security {

QMimeData* private_item(const QString& text)
{
    auto* item = new QMimeData();
    item->setText(text);
    item->setData(QString::fromLatin1(PASSWORD_HINT_FORMAT), PASSWORD_HINT);
    const QByteArray zero(4, '\0');  // a 32-bit zero: "no"
    for (const char* format : WINDOWS_PRIVATE_FORMATS) {
        item->setData(QString::fromLatin1(format), zero);
    }
    return item;
}

void copy_secret(const QString& text, std::chrono::milliseconds clear_after)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    QMimeData* item = private_item(text);
    clipboard->setMimeData(item, QClipboard::Clipboard);
    // The item handed over stays the clipboard's own until something else is copied.
    QPointer<QMimeData> ours(item);
    // The guarded pointer turns null once the item is deleted, so a later copy that happens to
    // reuse its address is not taken for ours and stays on the clipboard.
    QTimer::singleShot(clear_after, clipboard, [clipboard, ours] {
        if (ours && clipboard->mimeData(QClipboard::Clipboard) == ours.data()) {
            clipboard->clear(QClipboard::Clipboard);
        }
    });
}

}  // namespace qv::screens::security
