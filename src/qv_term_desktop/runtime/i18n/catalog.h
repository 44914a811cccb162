#pragma once

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace qv::i18n {

// One language's side of a catalogue entry: a plain text or a plural table.
struct CatalogText {
    bool plural = false;
    QString text;                    // the plain text
    std::array<QString, 4> forms;    // the plural table, indexed by Plural
    std::array<bool, 4> has_form{};  // which categories the table names

    // A plain text counts when it is not empty, a plural table when it names any category.
    bool usable() const;
};

struct CatalogEntry {
    std::array<CatalogText, LANGUAGES.size()> langs;  // indexed like LANGUAGES
};

// The dotted keys with their texts in every interface language.
class Catalog {
public:
    // Adds the entries of one catalogue file: {"key": {"en": text or {category: text}, ...}}.
    // A key that is already known keeps its first entry; that and every malformed entry is
    // recorded as a problem naming `source`.
    void add_json(std::string_view json, QStringView source);
    // Every "<dir>/*.json" file, in name order.
    void add_folder(const QString& dir);

    const CatalogEntry* find(QStringView key) const;
    std::size_t size() const { return entries_.size(); }
    const QStringList& problems() const { return problems_; }

    // The text of `key` in `lang` (English when that language has no usable text), its plural
    // form chosen by `n` (0 when absent), with its placeholders filled unless there are no values
    // at all; `n` is supplied as the value "n".
    QString translate(QStringView lang, QStringView key, std::optional<qint64> n, const QVariantMap& values) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(QStringView s) const noexcept { return qHash(s); }
        std::size_t operator()(const QString& s) const noexcept { return qHash(QStringView(s)); }
    };
    std::unordered_map<QString, CatalogEntry, Hash, std::equal_to<>> entries_;
    QStringList problems_;
};

// Where the catalogue files are compiled in.
inline constexpr std::string_view CATALOG_DIR = ":/i18n/catalog";

// The catalogue compiled into the program, read on first use.
const Catalog& catalog();
// Reads the catalogue on a thread of its own while start-up goes on with other work; the first
// text asked for meanwhile waits for the rest of the reading. The thread is joined when the
// handle goes.
[[nodiscard]] std::jthread read_catalog_ahead();

}  // namespace qv::i18n
