/*
 * Reads the update feed into a Release and compares versions. parse_feed checks the signature
 * before it reads a field, then takes version, digest and link in turn and throws FeedError at the
 * first it cannot accept. Only the size is lenient: an unusable one becomes 0. version_tuple sets
 * the one accepted version form for the feed, the comparison and the file name.
 */
#include "qv_term_desktop/runtime/update/model.h"

#include "qv_term_desktop/runtime/update/signing.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace qv::update {
namespace {

// Only ASCII digits pass; QChar::isDigit() would also take the digits of other scripts.
bool all_digits(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// "size": a positive whole number, or text made only of decimal digits; anything else is 0.
qint64 size_of(const wire::Json& payload)
{
    const auto it = payload.find("size");
    if (it == payload.end()) {
        return 0;
    }
    // is_number_integer() is true for unsigned numbers too, so this test must come first for the
    // range check to apply. A value above the qint64 maximum becomes 0.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value > std::uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(value);
    }
    if (it->is_number_integer()) {
        return std::max<qint64>(0, it->get<std::int64_t>());
    }
    if (it->is_string()) {
        const QString text = QString::fromStdString(it->get<std::string>());
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        // toLongLong() alone would accept "-5", "+5" or " 5", which all_digits refuses; `ok` is
        // false for digits too large for qint64.
        return all_digits(text) && ok ? value : 0;
    }
    return 0;
}

}  // namespace

QString Release::file_name() const
{
    // Built from the parsed numbers, not the text, so "01.2.3" gives 1.2.3 in the name. Throws
    // FeedError when `version` is not in that form.
    const Version numbers = version_tuple(version);
    return QStringLiteral("Quenvale-Velthorn-%1.%2.%3-setup.exe").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

Version version_tuple(const QString& text)
{
    // All three numbers are required and nothing may follow: "1.2" and "1.2.3-beta" are refused.
    static const QRegularExpression form(QStringLiteral("^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch()) {
        throw FeedError("не версия: «" + text.toStdString() + "»");
    }
    Version numbers{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[std::size_t(i)] = match.captured(i + 1).toULongLong(&ok);
        // The pattern sets no limit on length, so a number beyond 64 bits is caught here.
        if (!ok) {
            throw FeedError("слишком большой номер версии: «" + text.toStdString() + "»");
        }
    }
    return numbers;
}

bool is_newer(const Release& release, const QString& current)
{
    // Compares numbers, not text: 1.10.0 is newer than 1.9.0, though it sorts before it as text.
    // Equal versions are not newer.
    return version_tuple(release.version) > version_tuple(current);
}

QString member_text(const wire::Json& payload, const char* key)
{
    if (!payload.is_object()) {
        return {};
    }
    const auto it = payload.find(key);
    if (it == payload.end()) {
        return {};
    }
    // A member that is not a string is given as its JSON text: 5 becomes "5" and null becomes
    // "null", while a missing one is empty.
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    return QString::fromStdString(text).trimmed();
}

QString allowed_prefix()
{
    // The closing slash ends the host name; without it a longer host that begins with UPDATE_HOST
    // would match as well.
    return QStringLiteral("https://%1/").arg(QString::fromLatin1(UPDATE_HOST));
}

Release parse_feed(const wire::Json& payload)
{
    return parse_feed(payload, QString::fromLatin1(RELEASE_PUBLIC_KEY_HEX));
}

Release parse_feed(const wire::Json& payload, const QString& public_key_hex)
{
    if (!payload.is_object()) {
        throw FeedError("лента обновлений не объект");
    }
    try {
        verify_feed(payload, public_key_hex);
    } catch (const SignatureError& refused) {
        // Rethrown as FeedError, so a refused signature reaches the caller as the same type as a
        // malformed field.
        throw FeedError(std::string("подпись ленты обновлений не принята: ") + refused.what());
    }
    Release release;
    release.version = member_text(payload, "version");
    // Called only for its exception; the release keeps the text.
    version_tuple(release.version);
    static const QRegularExpression digest(QStringLiteral("^[0-9a-fA-F]{64}$"));
    release.sha256 = member_text(payload, "sha256");
    if (!digest.match(release.sha256).hasMatch()) {
        throw FeedError("нет правильного sha256");
    }
    release.sha256 = release.sha256.toLower();
    release.url = member_text(payload, "url");
    if (!release.url.startsWith(allowed_prefix())) {
        throw FeedError("ссылка вне разрешённого префикса: «" + release.url.toStdString() + "»");
    }
    release.size = size_of(payload);
    return release;
}

}  // namespace qv::update
