/*
 * Makes the login nonce and what is derived from it: the short code and the link that opens the
 * chat bot. The bot links share bot_link, which cleans the name and encodes both parts; an empty
 * name gives an empty string, which callers must expect.
 */
#include "qv_term_desktop/runtime/signin/login_links.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace qv::signin {

namespace {

// Shared with the chat bot: the bot derives the same code from the same nonce.
constexpr char CODE_SALT[] = "qv-login:";
// Exactly 32 symbols, so each one stands for 5 bits; I, O, 0 and 1 are left out because they are
// easily confused.
constexpr char CODE_ALPHABET[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr char BOT_LINK_BASE[] = "https://t.me";
constexpr char SITE_BASE[] = "https://quenvale.app";

QString bot_name(QString name)
{
    // Strips every leading "@", so "@@name" becomes "name" and "@" alone becomes empty.
    while (name.startsWith(u'@')) {
        name.remove(0, 1);
    }
    return name;
}

QString bot_link(const QString& bot_username, const QString& start)
{
    const QString name = bot_name(bot_username);
    if (name.isEmpty()) {
        return {};
    }
    QUrl url(QString::fromLatin1(BOT_LINK_BASE));
    // The whole name is one path segment: a "/" in it is encoded, never a new segment.
    url.setPath(QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name)), QUrl::StrictMode);
    QUrlQuery query;
    // The value is encoded before it is added, so that "&" or "#" inside it stays data and does
    // not end the parameter.
    query.addQueryItem(QStringLiteral("start"), QString::fromLatin1(QUrl::toPercentEncoding(start)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

QString new_nonce()
{
    // 24 bytes fill 32 base64 characters exactly, with no bits left over.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString login_code(const QString& nonce)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(CODE_SALT) + nonce.toUtf8(), QCryptographicHash::Sha256);
    // The first four digest bytes are read with the most significant first, whatever the byte
    // order of the machine. The casts through quint8 keep a negative char from spreading its sign
    // bits.
    quint32 number = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) |
                     (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
    QString code;
    // Takes the lowest 5 bits first, 30 of the 32 in total. Bytes 00 00 00 21 give 33: 33 % 32 = 1
    // is B, then 1 is B again, then four zeros are A, so the code reads "BBA-AAA". Changing the
    // order breaks the match with the bot.
    for (int i = 0; i < 6; ++i) {
        code.append(QLatin1Char(CODE_ALPHABET[number % 32]));
        number /= 32;
    }
    return code.left(3) + u'-' + code.mid(3);
}

QString deeplink(const QString& bot_username, const QString& nonce)
{
    return bot_link(bot_username, QStringLiteral("login_") + nonce);
}

QString referral_link(const QString& bot_username, const QString& uid)
{
    if (uid.isEmpty()) {
        return {};
    }
    return bot_link(bot_username, QStringLiteral("ref_") + uid);
}

QString site_referral_link(const QString& uid)
{
    if (uid.isEmpty()) {
        return {};
    }
    QUrl url(QString::fromLatin1(SITE_BASE));
    // The uid stays one path segment: "a/b" becomes "/r/a%2Fb".
    url.setPath(QStringLiteral("/r/") + QString::fromLatin1(QUrl::toPercentEncoding(uid)), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QString upgrade_link(const QString& bot_username)
{
    return bot_link(bot_username, QStringLiteral("buy_subscription"));
}

}  // namespace qv::signin
