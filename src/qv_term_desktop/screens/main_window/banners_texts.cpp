/*
 * Builds the executor banner's text from a frame's down exchanges and a table of display names.
 * down_exchanges() prepares the code list, exchange_names() or fallback_names() the table, and
 * executor_text() joins the two.
 */
#include "qv_term_desktop/screens/main_window/banners_texts.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <algorithm>

namespace qv::screens::main_window {

std::optional<QString> executor_text(bool down, const QStringList& exchanges,
                                     const std::optional<QHash<QString, QString>>& mine)
{
    // Once exchanges are listed, `down` no longer matters. For codes "a" and "b" with only "b" in
    // `mine`, the text names "b" alone; with no match, or no table yet, there is no row.
    if (exchanges.isEmpty()) {
        if (down) {
            return t(u"shell.banner.executor_down");
        }
        return std::nullopt;
    }
    QStringList names;
    if (mine) {
        for (const QString& code : exchanges) {
            if (const auto it = mine->constFind(code); it != mine->constEnd()) {
                names.append(*it);
            }
        }
    }
    if (names.isEmpty()) {
        return std::nullopt;
    }
    return t(u"shell.banner.executor_down_exchanges",
             {{QStringLiteral("exchanges"), names.join(QStringLiteral(", "))}});
}

QStringList down_exchanges(const QList<QString>& codes)
{
    QStringList out(codes.begin(), codes.end());
    // std::unique drops only adjacent repeats, so the sort must come first: b, a, b becomes a, b,
    // b and then a, b.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QHash<QString, QString> exchange_names(const QStringList& connection_exchanges,
                                       const QHash<QString, QString>& listed_names)
{
    QHash<QString, QString> out;
    for (const QString& code : connection_exchanges) {
        const auto it = listed_names.constFind(code);
        out.insert(code, it != listed_names.constEnd() ? *it : code.toUpper());
    }
    return out;
}

QHash<QString, QString> fallback_names(const QStringList& codes)
{
    // Each code gets a name here, so executor_text() with this table leaves none of them out.
    QHash<QString, QString> out;
    for (const QString& code : codes) {
        out.insert(code, code.toUpper());
    }
    return out;
}

}  // namespace qv::screens::main_window
