/*
 * Builds the program's settings from three layers: built-in values, then the ".env" file, then the
 * process environment, each overriding the one before. The file's text is cut into lines and then
 * into name and value pairs, and both sources pass through assign(), so they obey the same naming
 * rules. The time-out stays text until both have been read, so only the winning value is checked.
 * get_settings() does this once and hands out the shared result.
 */
#include "qv_term_desktop/runtime/config/settings.h"

#include "qv_term_desktop/runtime/config/build_settings.h"
#include "qv_term_desktop/runtime/config/paths.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cmath>
#include <optional>

namespace qv::config {
namespace {

// Kept in lower case because assign() lowers the name before comparing, so QVTERM_API_URL and
// qvterm_api_url set the same field.
const QString PREFIX = QStringLiteral("qvterm_");
const QString EXPORT_PREFIX = QStringLiteral("export ");

QString unquote_double(const QString& body)
{
    QString out;
    out.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        // A backslash consumes the character after it: \n, \t and \r become control characters,
        // and any other character stands for itself, so \" gives a quote. A backslash at the very
        // end has nothing to escape and is kept.
        if (c == QLatin1Char('\\') && i + 1 < body.size()) {
            const QChar next = body.at(++i);
            switch (next.unicode()) {
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            default:
                out += next;
                break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Gives none for a blank line, a comment, a line without "=" and one with nothing before it. An
// empty value is still a setting, so "A=" gives the name A with empty text.
std::optional<QPair<QString, QString>> parse_line(QString line)
{
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
        return std::nullopt;
    }
    if (line.startsWith(EXPORT_PREFIX)) {
        line = line.mid(EXPORT_PREFIX.size()).trimmed();
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) {
        return std::nullopt;
    }
    const QString name = line.left(eq).trimmed();
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\''))) {
        // Single quotes take the text as it stands, with no escapes, and whatever follows the
        // closing quote is dropped. Without a closing quote the value keeps its opening one.
        const qsizetype end = value.indexOf(QLatin1Char('\''), 1);
        value = end > 0 ? value.mid(1, end - 1) : value;
    } else if (value.size() >= 2 && value.startsWith(QLatin1Char('"'))) {
        // Looks for the first quote that has no backslash before it. For "a b" # c it stops at
        // index 4, and mid(1, 3) gives a b. Without a closing quote the scan runs to the end, and
        // everything after the opening quote is the value.
        qsizetype end = 1;
        while (end < value.size() && !(value.at(end) == QLatin1Char('"') && value.at(end - 1) != QLatin1Char('\\'))) {
            ++end;
        }
        value = unquote_double(value.mid(1, end - 1));
    } else {
        // The blank before "#" is required, so a#b stays whole while a #b is cut to a.
        const qsizetype comment = value.indexOf(QStringLiteral(" #"));
        if (comment >= 0) {
            value = value.left(comment).trimmed();
        }
    }
    return QPair<QString, QString>(name, value);
}

// Applies one named value when it names a field; the time-out is checked by the caller.
void assign(DesktopSettings& s, std::optional<QString>& timeout, const QString& name, const QString& value)
{
    const QString key = name.toLower();
    if (!key.startsWith(PREFIX)) {
        return;
    }
    const QString field = key.mid(PREFIX.size());
    if (field == QLatin1String("api_url"))
        s.api_url = value;
    else if (field == QLatin1String("api_token"))
        s.api_token = value;
    else if (field == QLatin1String("ssh_host"))
        s.ssh_host = value;
    else if (field == QLatin1String("auth_api_url"))
        s.auth_api_url = value;
    else if (field == QLatin1String("bot_username"))
        s.bot_username = value;
    else if (field == QLatin1String("request_timeout_s"))
        timeout = value;
    else if (field == QLatin1String("dev_signer_keys"))
        s.dev_signer_keys = value.trimmed() == u"1" || value.trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
}

}  // namespace

// Blank lines and comments are kept, and a final line end gives one empty last entry, so joining
// the list with "\n" restores the text with Unix line ends.
QStringList dotenv_lines(const QString& text)
{
    QString unix_text = text;
    unix_text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return unix_text.split(QLatin1Char('\n'));
}

// A name set twice appears twice, in file order; read_settings applies the pairs in turn, so the
// later one wins.
QList<QPair<QString, QString>> parse_dotenv(const QString& text)
{
    QList<QPair<QString, QString>> out;
    for (const QString& line : dotenv_lines(text)) {
        if (auto pair = parse_line(line)) {
            out << *pair;
        }
    }
    return out;
}

std::optional<QString> dotenv_assignment(const QString& line)
{
    const auto setting = parse_line(line);
    if (!setting) {
        return std::nullopt;
    }
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(EXPORT_PREFIX)) {
        const QString plain = trimmed.mid(EXPORT_PREFIX.size()).trimmed();
        // The prefix is dropped only if the rest still means the same. "export A=1" becomes "A=1",
        // but "export export A=1" sets the name "export A", which the shorter line would not, so
        // it is kept.
        if (parse_line(plain) == setting) {
            return plain;
        }
        return trimmed;
    }
    // Any other line is kept as written, without the blanks at its end.
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) {
        --end;
    }
    return line.left(end);
}

DesktopSettings read_settings(const QString& env_path)
{
    DesktopSettings s;
    s.api_url = QString::fromLatin1(GATEWAY_URL);
    s.auth_api_url = QString::fromLatin1(GATEWAY_URL);
    s.bot_username = QString::fromLatin1(BOT_USERNAME);
    std::optional<QString> timeout;

    QFile env(env_path);
    // A file that cannot be opened is passed over without an error, leaving the built-in values
    // and the environment.
    if (env.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(env.readAll());
        for (const auto& [name, value] : parse_dotenv(text)) {
            assign(s, timeout, name, value);
        }
    }
    // The environment wins over the file.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        assign(s, timeout, name, environment.value(name));
    }
    if (timeout) {
        bool ok = false;
        const double value = timeout->trimmed().toDouble(&ok);
        // Written as !(value > 0) so that NaN, which fails every comparison, is refused along with
        // 0 and negative numbers; isfinite then refuses infinity.
        if (!ok || !(value > 0) || !std::isfinite(value)) {
            throw SettingsError(QStringLiteral("request_timeout_s: should be a number greater than 0, got '%1'")
                                    .arg(*timeout)
                                    .toStdString());
        }
        s.request_timeout_s = value;
    }
    return s;
}

DesktopSettings& get_settings()
{
    // Initialised on the first call, even with several threads calling. If read_settings throws,
    // the static stays unset and the next call reads again. Callers get a reference to one object,
    // so a change made through it is seen by all.
    static DesktopSettings settings = read_settings(env_file());
    return settings;
}

}  // namespace qv::config
