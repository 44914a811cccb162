#pragma once

// What the share dialog does with a poster outside itself: the networks' share links, the
// proposed file name, the clipboard and the saved file.

#include "qv_term_desktop/screens/share/share_poster_rules.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace qv::screens::share {

// The share targets in the order of their buttons.
inline const QStringList NETWORKS{QStringLiteral("telegram"), QStringLiteral("whatsapp"), QStringLiteral("x"),
                                  QStringLiteral("reddit"), QStringLiteral("facebook")};

// The share link of one network with the text and the link (either may be empty), every
// character but ASCII letters, digits and "_.-~" percent-encoded as UTF-8. Any other network
// throws std::invalid_argument.
QUrl share_url(const QString& network, const QString& text, const QString& link);

// "quenvale_<pair>_<yyyy-MM-dd>.png": the letters and digits of base and quote in upper case
// ("poster" without any) and the poster's moment as a UTC day.
QString file_name(const PosterData& data);

// The chosen path with ".png" appended unless it already ends so, in any letter case.
QString png_path(const QString& chosen);

// Puts the image on the system clipboard.
void copy_image(const QImage& image);
// Writes the image as PNG to the path; whether that succeeded.
bool save_image(const QImage& image, const QString& path);

}  // namespace qv::screens::share
