#pragma once

#include <QIcon>
#include <QString>

namespace qv::process {

// The folder of the data files that ship beside the program: "assets" next to the executable in
// packaged builds, the source tree's "assets" folder in development runs.
QString assets_dir();

// Every image a file holds (an .ico holds several sizes) as one icon; an empty icon when the
// file is missing or none of it reads.
QIcon load_icon(const QString& path);

// The application and window icon ("app.ico"), and the tray icon ("tray.ico"); empty when the
// file is missing.
QIcon app_icon();
QIcon tray_icon();

}  // namespace qv::process
