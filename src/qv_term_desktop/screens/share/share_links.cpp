/*
 * Builds the share link of a network from a fixed address and percent-encoded query values, and
 * covers the poster's way out of the program: a file name made from its data, the clipboard and a
 * PNG file.
 */
#include "qv_term_desktop/screens/share/share_links.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>

#include <stdexcept>

namespace qv::screens::share {

namespace {

// Only the unreserved characters stay as they are: "/", ":", "?", "&", "=" and blanks of a
// link or a text must not end or split the query value they travel in.
QString encoded(const QString& value)
{
    return QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

// The pairs are a flat list of name, value, name, value. Names go in as written and only values
// are encoded: {"text", "a b"} gives "?text=a%20b", and each later pair is joined with "&".
QUrl https(const char* host_and_path, const QStringList& pairs)
{
    QString query;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        query += (query.isEmpty() ? u'?' : u'&') + pairs[i] + u'=' + encoded(pairs[i + 1]);
    }
    // Every value is encoded already, so the address parses strictly and keeps its escapes.
    return QUrl(QStringLiteral("https://") + QString::fromLatin1(host_and_path) + query, QUrl::StrictMode);
}

}  // namespace

QUrl share_url(const QString& network, const QString& text, const QString& link)
{
    if (network == u"telegram") {
        return https("t.me/share/url", {QStringLiteral("url"), link, QStringLiteral("text"), text});
    }
    if (network == u"whatsapp") {
        // This address gets a single text value, so the link travels inside it after a blank.
        return https("wa.me/", {QStringLiteral("text"), text + u' ' + link});
    }
    if (network == u"x") {
        return https("x.com/intent/post", {QStringLiteral("text"), text, QStringLiteral("url"), link});
    }
    if (network == u"reddit") {
        return https("www.reddit.com/submit", {QStringLiteral("title"), text, QStringLiteral("url"), link});
    }
    if (network == u"facebook") {
        return https("www.facebook.com/sharer/sharer.php", {QStringLiteral("u"), link});
    }
    throw std::invalid_argument("no share link for network " + network.left(32).toStdString());
}

QString file_name(const PosterData& data)
{
    QString pair;
    // Going by whole code points keeps a letter outside the basic plane in one piece, where single
    // QChars would be surrogate halves and fail the test. "BTC" and "USDT" give "BTCUSDT"; a dash
    // or slash is dropped.
    for (const char32_t c : (data.base + data.quote).toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            pair += QString::fromUcs4(&c, 1);
        }
    }
    pair = pair.toUpper();
    if (pair.isEmpty()) {
        pair = QStringLiteral("poster");
    }
    return QStringLiteral("quenvale_%1_%2.png").arg(pair, data.moment.toUTC().toString(QStringLiteral("yyyy-MM-dd")));
}

QString png_path(const QString& chosen)
{
    // "a.PNG" stays as it is, while "a.jpg" becomes "a.jpg.png".
    return chosen.endsWith(u".png", Qt::CaseInsensitive) ? chosen : chosen + QStringLiteral(".png");
}

void copy_image(const QImage& image)
{
    QGuiApplication::clipboard()->setImage(image);
}

bool save_image(const QImage& image, const QString& path)
{
    // The format is named outright, so the path's extension has no say in it.
    QImageWriter writer(path, "png");
    return writer.write(image);
}

}  // namespace qv::screens::share
