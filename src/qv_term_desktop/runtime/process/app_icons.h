#pragma once

#include <QIcon>
#include <QString>

namespace qv {

// The folder of the data files that ship beside the program: "assets" next to the executable in
// packaged builds, the source tree's "assets" folder in development runs.
QString assets_dir();

// Every image a file holds (an .ico holds several sizes) as one icon; an empty icon when the
// file is missing or none of it reads.
QIcon load_icon(const QString& path);

// The icon of an icon file, read only when it is first used (drawn, sized or asked whether it
// is empty): the window icon is never drawn on some platforms, and reading every size of an
// icon file takes a noticeable part of the start. Reads like load_icon.
QIcon deferred_icon(const QString& path);

// The application and window icon ("app.ico"), and the tray icon ("tray.ico"), read on first
// use; empty when the file is missing or unreadable.
QIcon app_icon();
QIcon tray_icon();

}  // namespace qv
