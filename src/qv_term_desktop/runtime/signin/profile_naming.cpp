/*
 * Turns profile names from outside into short text for display. clean_name_part works on whole
 * code points, first filtering, then collapsing blanks, then cutting; format_profile_name applies
 * it to both names and falls back to the uid.
 */
#include "qv_term_desktop/runtime/signin/profile_naming.h"

#include <QStringList>

namespace qv::signin {

namespace {

// These are format characters, not of category Other_Control, so the control test in
// clean_name_part would let them through and they could reorder the text around the name.
bool is_bidi_control(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_trailing_joiner(char32_t c)
{
    return c == 0x200D || c == 0xFE0F || c == 0xFE0E;
}

}  // namespace

QString clean_name_part(const std::optional<QString>& part)
{
    if (!part || part->isEmpty()) {
        return {};
    }
    QList<char32_t> points;
    for (const char32_t c : part->toUcs4()) {
        if (is_bidi_control(c)) {
            continue;
        }
        points.append(QChar::category(c) == QChar::Other_Control ? char32_t(' ') : c);
    }
    // Collapse white space and trim.
    QList<char32_t> out;
    bool blank = false;
    for (const char32_t c : points) {
        if (QChar::isSpace(c)) {
            // A blank is only remembered here and written before the next visible character, so
            // leading and trailing ones never reach the output: "  Ann \t Lee " becomes "Ann Lee".
            blank = !out.isEmpty();
            continue;
        }
        if (blank) {
            out.append(' ');
            blank = false;
        }
        out.append(c);
    }
    if (out.size() > MAX_PART_LEN) {
        out.resize(MAX_PART_LEN);
        // The cut may fall inside a joined emoji and leave a joiner or variation selector with
        // nothing after it. These go first, then any blank they uncovered, so the ellipsis follows
        // visible text.
        while (!out.isEmpty() && is_trailing_joiner(out.last())) {
            out.removeLast();
        }
        while (!out.isEmpty() && QChar::isSpace(out.last())) {
            out.removeLast();
        }
        out.append(0x2026);
    }
    return QString::fromUcs4(out.constData(), out.size());
}

QString format_profile_name(const std::optional<QString>& first, const std::optional<QString>& last, const QString& uid,
                            const QString& fallback, const QString& separator)
{
    QStringList parts;
    for (const auto& part : {first, last}) {
        const QString cleaned = clean_name_part(part);
        if (!cleaned.isEmpty()) {
            parts.append(cleaned);
        }
    }
    if (!parts.isEmpty()) {
        return parts.join(separator);
    }
    // The uid passes through the same cleaning and length limit; the fallback is returned
    // untouched.
    const QString cleaned_uid = clean_name_part(uid);
    return cleaned_uid.isEmpty() ? fallback : cleaned_uid;
}

}  // namespace qv::signin
