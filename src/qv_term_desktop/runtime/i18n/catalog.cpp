#include "qv_term_desktop/runtime/i18n/catalog.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/placeholders.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

namespace qv::i18n {
namespace {

using Json = nlohmann::ordered_json;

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
std::optional<CatalogText> read_text(const Json& value, std::string& why)
{
    CatalogText out;
    if (value.is_string()) {
        out.text = QString::fromStdString(value.get<std::string>());
        return out;
    }
    if (!value.is_object()) {
        why = "neither a text nor a plural table";
        return std::nullopt;
    }
    out.plural = true;
    for (const auto& [name, form] : value.items()) {
        const auto cat = category_of(name);
        if (!cat || !form.is_string()) {
            why = "bad plural form \"" + name + "\"";
            return std::nullopt;
        }
        out.forms[std::size_t(*cat)] = QString::fromStdString(form.get<std::string>());
        out.has_form[std::size_t(*cat)] = true;
    }
    return out;
}

// The plural table's text for a category, else its "other", else its "many" text.
const QString* pick_form(const CatalogText& text, Plural cat)
{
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
    const Json doc = Json::parse(json, nullptr, false);
    if (!doc.is_object()) {
        problems_.append(source.toString() + QStringLiteral(": not a JSON object"));
        return;
    }
    for (const auto& [key, value] : doc.items()) {
        const QString qkey = QString::fromStdString(key);
        const QString where = source.toString() + QStringLiteral(": ") + qkey;
        if (!value.is_object()) {
            problems_.append(where + QStringLiteral(": the entry is not an object"));
            continue;
        }
        if (entries_.find(QStringView(qkey)) != entries_.end()) {
            problems_.append(where + QStringLiteral(": the key is defined more than once"));
            continue;
        }
        CatalogEntry entry;
        bool ok = true;
        for (const auto& [lang, text] : value.items()) {
            const int index = language_index(QString::fromStdString(lang));
            if (index < 0) {
                continue;
            }
            std::string why;
            auto read = read_text(text, why);
            if (!read) {
                problems_.append(
                    QStringLiteral("%1: %2: %3").arg(where, QString::fromStdString(lang), QString::fromStdString(why)));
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
    if (index < 0 || !entry->langs[std::size_t(index)].usable()) {
        index = 0;
    }
    const CatalogText& chosen = entry->langs[std::size_t(index)];
    const QString* text = &chosen.text;
    if (chosen.plural) {
        text = pick_form(chosen, plural_category(language_code(index), n.value_or(0)));
    }
    if (text == nullptr || text->isEmpty()) {
        return key.toString();
    }
    if (!n) {
        return values.isEmpty() ? *text : fill_placeholders(*text, values);
    }
    QVariantMap with_n = values;
    with_n.insert(QStringLiteral("n"), *n);
    return fill_placeholders(*text, with_n);
}

const Catalog& catalog()
{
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

}  // namespace qv::i18n
