/*
 * Fills named placeholders in a text and prints texts as Python-style literals. read_placeholder
 * decides whether a brace opens a placeholder and where it ends; fill_placeholders and
 * placeholder_names both walk the text through it, so they agree on what counts as one. Only the
 * original text is scanned, so braces inside an inserted value are not filled in turn.
 */
#include "qv_term_desktop/runtime/i18n/placeholders.h"

#include <stdexcept>

namespace qv::i18n {
namespace {

bool is_name_char(QChar c)
{
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// One placeholder found at a '{': its name, its conversion ('r', 's' or 0) and the index just
// past its closing brace; end == 0 when the brace opens no placeholder.
struct Placeholder {
    QStringView name;
    char16_t conversion = 0;
    qsizetype end = 0;
};

Placeholder read_placeholder(QStringView text, qsizetype open)
{
    qsizetype i = open + 1;
    while (i < text.size() && is_name_char(text[i])) {
        ++i;
    }
    Placeholder p;
    // "{}" and "{0}" are ordinary text. The first test also guards the second, which would read
    // past the end if the brace were the last character.
    if (i == open + 1 || (text[open + 1] >= u'0' && text[open + 1] <= u'9')) {
        return p;
    }
    p.name = text.mid(open + 1, i - open - 1);
    if (i + 1 < text.size() && text[i] == u'!' && (text[i + 1] == u'r' || text[i + 1] == u's')) {
        p.conversion = text[i + 1].unicode();
        i += 2;
    }
    // "{a!x}" and "{a" have a name by now but keep end at 0, so callers must test end and not the
    // name.
    if (i < text.size() && text[i] == u'}') {
        p.end = i + 1;
    }
    return p;
}

// Python's notion of a printable character: everything but the separators other than the ASCII
// blank, the control, format, surrogate and private-use characters and unassigned code points.
bool printable(char32_t cp)
{
    if (cp == U' ') {
        return true;
    }
    switch (QChar::category(cp)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

void append_hex(QString& out, char32_t cp, int width)
{
    out += QString::number(static_cast<uint>(cp), 16).rightJustified(width, u'0');
}

}  // namespace

QString value_text(const QVariant& value)
{
    return value.toString();
}

QString quoted(QStringView text)
{
    const bool has_single = text.contains(u'\'');
    const bool has_double = text.contains(u'"');
    const char16_t quote = (has_single && !has_double) ? u'"' : u'\'';
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(quote);
    // Going by code points and not by UTF-16 units keeps a surrogate pair together, so it is
    // printed or escaped as one character.
    for (char32_t cp : text.toUcs4()) {
        // Only the chosen quote is escaped. A text with both kinds is put in single quotes, and
        // its double quotes stay bare.
        if (cp == quote || cp == U'\\') {
            out += u'\\';
            out += QChar(static_cast<char16_t>(cp));
        } else if (cp == U'\n') {
            out += u"\\n";
        } else if (cp == U'\r') {
            out += u"\\r";
        } else if (cp == U'\t') {
            out += u"\\t";
        } else if (cp < 0x20 || cp == 0x7f) {
            out += u"\\x";
            append_hex(out, cp, 2);
        } else if (printable(cp)) {
            // The printable test comes before the width tests, so a letter such as U+00E9 is kept
            // while U+00A0 becomes "\xa0".
            out += QString::fromUcs4(&cp, 1);
        } else if (cp <= 0xff) {
            out += u"\\x";
            append_hex(out, cp, 2);
        } else if (cp <= 0xffff) {
            out += u"\\u";
            append_hex(out, cp, 4);
        } else {
            out += u"\\U";
            append_hex(out, cp, 8);
        }
    }
    out += QChar(quote);
    return out;
}

QString fill_placeholders(QStringView text, const QVariantMap& values)
{
    QString out;
    out.reserve(text.size() + 16);
    qsizetype from = 0;
    for (qsizetype i = text.indexOf(u'{'); i >= 0; i = text.indexOf(u'{', i + 1)) {
        const Placeholder p = read_placeholder(text, i);
        if (p.end == 0) {
            // The search resumes one character on, so in "{{a}" the first brace stays as text and
            // the second still opens "{a}".
            continue;
        }
        const auto found = values.constFind(p.name.toString());
        if (found == values.constEnd()) {
            throw std::invalid_argument("missing value for the placeholder {" + p.name.toString().toStdString() + "}");
        }
        out += text.mid(from, i - from);
        const bool as_literal = p.conversion == u'r' && found->typeId() == QMetaType::QString;
        out += as_literal ? quoted(found->toString()) : value_text(*found);
        // `from` marks the first character not yet copied. In "a{x}b" the brace is at 1 and end is
        // 4: "a" and the value go out, i becomes 3 so that the search resumes at 4, and the last
        // append adds "b".
        from = p.end;
        i = p.end - 1;
    }
    out += text.mid(from);
    return out;
}

QStringList placeholder_names(QStringView text)
{
    QStringList names;
    for (qsizetype i = text.indexOf(u'{'); i >= 0; i = text.indexOf(u'{', i + 1)) {
        const Placeholder p = read_placeholder(text, i);
        if (p.end == 0) {
            continue;
        }
        const QString name = p.name.toString();
        if (!names.contains(name)) {
            names.append(name);
        }
        i = p.end - 1;
    }
    return names;
}

}  // namespace qv::i18n
