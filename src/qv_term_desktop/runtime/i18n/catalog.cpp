/*
 * Loads the interface texts from JSON into one map and answers lookups from it. add_folder hands
 * the content of each readable file to add_json, which keeps the sound entries and notes the
 * others in problems_, so a bad entry does not cost its neighbours. translate then settles the
 * language, the plural form and the placeholder values, in that order. catalog() holds the shared
 * instance, which is built once and const afterwards, so threads can read it without a lock.
 */
#include "qv_term_desktop/runtime/i18n/catalog.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/placeholders.h"

#include <simdjson.h>

#include <QDir>
#include <QFile>

namespace qv::i18n {
namespace {

namespace dom = simdjson::dom;

QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The position doubles as the index into CatalogEntry::langs. An unknown code gives -1, which
// add_json skips and translate turns into English.
int language_index(std::string_view lang)
{
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
        if (lang == LANGUAGES[i]) {
            return int(i);
        }
    }
    return -1;
}

int language_index(QStringView lang)
{
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
        if (lang == QLatin1String(LANGUAGES[i].data(), qsizetype(LANGUAGES[i].size()))) {
            return int(i);
        }
    }
    return -1;
}

QString language_code(int index)
{
    const std::string_view code = LANGUAGES[std::size_t(index)];
    return QString::fromLatin1(code.data(), qsizetype(code.size()));
}

std::optional<Plural> category_of(std::string_view name)
{
    for (Plural p : {Plural::one, Plural::few, Plural::many, Plural::other}) {
        if (plural_name(p) == name) {
            return p;
        }
    }
    return std::nullopt;
}

// Reads one language's value; an empty optional with `why` set when it is malformed.
std::optional<CatalogText> read_text(dom::element value, std::string& why)
{
    CatalogText out;
    std::string_view text;
    // A value of another type comes back as an error code and not as an exception, so it falls
    // through to the table check.
    if (value.get(text) == simdjson::SUCCESS) {
        out.text = from_utf8(text);
        return out;
    }
    dom::object table;
    if (value.get(table) != simdjson::SUCCESS) {
        why = "neither a text nor a plural table";
        return std::nullopt;
    }
    out.plural = true;
    for (const dom::key_value_pair field : table) {
        const auto cat = category_of(field.key);
        std::string_view form;
        // One unknown category or one form that is not a text refuses the whole table, and
        // add_json then drops the entry in all its languages.
        if (!cat || field.value.get(form) != simdjson::SUCCESS) {
            why = "bad plural form \"" + std::string(field.key) + "\"";
            return std::nullopt;
        }
        out.forms[std::size_t(*cat)] = from_utf8(form);
        // Presence is kept apart from the text, so a form that is named but empty still counts;
        // pick_form returns it and translate shows the key.
        out.has_form[std::size_t(*cat)] = true;
    }
    return out;
}

// The plural table's text for a category, else its "other", else its "many" text.
const QString* pick_form(const CatalogText& text, Plural cat)
{
    // A Russian table with only "one" and "many" answers 3, which asks for "few", with its "many"
    // text. A table with only "few" has nothing for 1, and the result is null.
    for (Plural p : {cat, Plural::other, Plural::many}) {
        if (text.has_form[std::size_t(p)]) {
            return &text.forms[std::size_t(p)];
        }
    }
    return nullptr;
}

}  // namespace

bool CatalogText::usable() const
{
    if (!plural) {
        return !text.isEmpty();
    }
    for (bool has : has_form) {
        if (has) {
            return true;
        }
    }
    return false;
}

void Catalog::add_json(std::string_view json, QStringView source)
{
    // The catalogue is read at every start: simdjson's tree takes a fraction of the time a
    // general JSON tree would.
    dom::parser parser;
    // simdjson may read a little past the end of its input, so the text is copied into a buffer
    // with the spare bytes it needs. The tree lives in the parser, which must therefore outlast
    // the loop below.
    const simdjson::padded_string padded(json);
    dom::object doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
        problems_.append(source.toString() + QStringLiteral(": not a JSON object"));
        return;
    }
    entries_.reserve(entries_.size() + doc.size());
    for (const dom::key_value_pair field : doc) {
        const QString qkey = from_utf8(field.key);
        dom::object value;
        if (field.value.get(value) != simdjson::SUCCESS) {
            problems_.append(source.toString() + QStringLiteral(": ") + qkey +
                             QStringLiteral(": the entry is not an object"));
            continue;
        }
        // This covers repeats within one file as well as across files. A key whose earlier entry
        // was refused is not in the map, so a later sound entry for it is taken.
        if (entries_.find(QStringView(qkey)) != entries_.end()) {
            problems_.append(source.toString() + QStringLiteral(": ") + qkey +
                             QStringLiteral(": the key is defined more than once"));
            continue;
        }
        CatalogEntry entry;
        bool ok = true;
        for (const dom::key_value_pair text : value) {
            const int index = language_index(text.key);
            // A language outside LANGUAGES is passed over without a problem, and its value is not
            // checked.
            if (index < 0) {
                continue;
            }
            std::string why;
            auto read = read_text(text.value, why);
            if (!read) {
                problems_.append(QStringLiteral("%1: %2: %3: %4")
                                     .arg(source.toString(), qkey, from_utf8(text.key), QString::fromStdString(why)));
                ok = false;
                break;
            }
            entry.langs[std::size_t(index)] = std::move(*read);
        }
        if (ok) {
            entries_.emplace(qkey, std::move(entry));
        }
    }
}

void Catalog::add_folder(const QString& dir)
{
    const QDir folder(dir);
    // The name order decides which file is read first, and so which entry a repeated key keeps.
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            problems_.append(name + QStringLiteral(": unreadable"));
            continue;
        }
        const QByteArray bytes = file.readAll();
        add_json(std::string_view(bytes.constData(), std::size_t(bytes.size())), name);
    }
}

const CatalogEntry* Catalog::find(QStringView key) const
{
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

QString Catalog::translate(QStringView lang, QStringView key, std::optional<qint64> n, const QVariantMap& values) const
{
    const CatalogEntry* entry = find(key);
    if (entry == nullptr) {
        return key.toString();
    }
    int index = language_index(lang);
    // English itself is not tested here: if it has no usable text either, the checks below give
    // back the key.
    if (index < 0 || !entry->langs[std::size_t(index)].usable()) {
        index = 0;
    }
    const CatalogText& chosen = entry->langs[std::size_t(index)];
    const QString* text = &chosen.text;
    if (chosen.plural) {
        // The rule must be that of the language whose text is shown, not the one asked for. For
        // 21, a Russian text needs "one", but an English text standing in for it needs "other".
        text = pick_form(chosen, plural_category(language_code(index), n.value_or(0)));
    }
    if (text == nullptr || text->isEmpty()) {
        return key.toString();
    }
    if (!n) {
        // Without a count and values the text is returned unscanned, so a placeholder in it stays
        // visible and does not throw.
        return values.isEmpty() ? *text : fill_placeholders(*text, values);
    }
    QVariantMap with_n = values;
    // The count replaces a value the caller gave under the name "n", in the copy only.
    with_n.insert(QStringLiteral("n"), *n);
    return fill_placeholders(*text, with_n);
}

const Catalog& catalog()
{
    // The language runs this initialiser once, even with several threads: a second caller waits
    // until the first is done. If it throws, the next call starts it again.
    static const Catalog compiled = [] {
        Catalog c;
        c.add_folder(QString::fromLatin1(CATALOG_DIR.data(), qsizetype(CATALOG_DIR.size())));
        for (const QString& problem : c.problems()) {
            log::get("qv_term_desktop.i18n")->warn("catalogue: {}", problem.toStdString());
        }
        return c;
    }();
    return compiled;
}

std::jthread read_catalog_ahead()
{
    // An exception that left the thread's function would end the program through std::terminate,
    // so it has to stop inside.
    return std::jthread([] {
        try {
            (void)catalog();
        } catch (...) {
            // The reading is tried again by the first text asked for, whose caller sees the failure.
        }
    });
}

}  // namespace qv::i18n
