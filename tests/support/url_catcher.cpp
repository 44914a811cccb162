/*
 * Registers one object as the handler of several URL schemes while it lives; both loops share one
 * list, so each scheme taken is released again.
 */
#include "support/url_catcher.h"

#include <QDesktopServices>

namespace {
constexpr const char* SCHEMES[] = {"https", "http", "file", "javascript", "ftp"};
}

UrlCatcher::UrlCatcher()
{
    for (const char* scheme : SCHEMES) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
}

UrlCatcher::~UrlCatcher()
{
    for (const char* scheme : SCHEMES) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}
