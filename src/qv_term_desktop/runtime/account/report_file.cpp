/*
 * Derives a file name from a response header by picking out the parameter value and reducing it to
 * one path component. The header value and the fallback go through the same reduction, and a
 * constant name stands behind both, so the result is not empty.
 */
#include "qv_term_desktop/runtime/account/report_file.h"

#include <QRegularExpression>

namespace qv::account {

namespace {

// The value of the first filename parameter, quoted or up to the next ";", trimmed.
QString disposition_value(QStringView header)
{
    static const QRegularExpression param(
        QString::fromLatin1(R"re((?:^|;)\s*filename\*?\s*=\s*(?:"([^"]*)"|([^;]*)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = param.match(header);
    if (!match.hasMatch()) {
        return {};
    }
    // Null, not empty, marks the unquoted form: an empty pair of quotes still captures group one.
    QString value = match.capturedView(1).isNull() ? match.captured(2) : match.captured(1);
    return value.trimmed();
}

bool trimmed_away(QChar c)
{
    return c.isSpace() || c == u'.';
}

}  // namespace

QString plain_file_name(const QString& raw)
{
    // Decoding must come before the slash handling, so that "a%2Fb.xlsx" is cut to "b.xlsx" like a
    // plain path.
    QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(raw.toUtf8()));
    name.replace(u'/', u'\\');
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : std::as_const(name)) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"|?*").contains(c)) {
            continue;
        }
        kept.append(c);
    }
    const qsizetype slash = kept.lastIndexOf(u'\\');
    if (slash >= 0) {
        kept = kept.mid(slash + 1);
    }
    // Trimming follows the cut, so a last component of ".." ends up empty and the caller moves on
    // to its next candidate.
    qsizetype begin = 0;
    qsizetype end = kept.size();
    while (begin < end && trimmed_away(kept.at(begin))) {
        ++begin;
    }
    while (end > begin && trimmed_away(kept.at(end - 1))) {
        --end;
    }
    return kept.mid(begin, end - begin);
}

QString safe_report_filename(QStringView header, const QString& fallback)
{
    QString value = disposition_value(header);
    // "UTF-8''a.xlsx" leaves "a.xlsx".
    const qsizetype quotes = value.indexOf(QStringLiteral("''"));
    if (quotes >= 0) {
        value = value.mid(quotes + 2);
    }
    QString name = plain_file_name(value);
    if (name.isEmpty()) {
        name = plain_file_name(fallback);
    }
    if (name.isEmpty()) {
        name = QString::fromLatin1(LAST_RESORT_REPORT_NAME);
    }
    return name;
}

}  // namespace qv::account
