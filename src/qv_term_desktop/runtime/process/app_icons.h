#pragma once

#include <QIcon>
#include <QString>

#include <functional>

namespace qv::process {

// The folder of the data files that ship beside the program: "assets" next to the executable in
// packaged builds, the source tree's "assets" folder in development runs.
QString assets_dir();

// Every image a file holds (an .ico holds several sizes) as one icon; an empty icon when the
// file is missing or none of it reads.
QIcon load_icon(const QString& path);

// The icon of an icon file, read only when it is first used (drawn, sized or asked whether it
// is empty): the window icon is never drawn on some platforms, and the first image read of the
// process loads every image-format plugin, a noticeable part of the start. Reads like
// load_icon; where that gives an empty icon, the icon `fallback` makes (when given) stands in,
// and an icon with a fallback is never empty.
QIcon deferred_icon(const QString& path, std::function<QIcon()> fallback = {});

// The application and window icon ("app.ico"), and the tray icon ("tray.ico"), read on first
// use; empty when the file is missing or unreadable, unless a fallback stands in.
QIcon app_icon();
QIcon tray_icon(std::function<QIcon()> fallback = {});

}  // namespace qv::process
