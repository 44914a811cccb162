#include "qv_term_desktop/runtime/i18n/catalog.h"
#include "qv_term_desktop/runtime/i18n/countries.h"
#include "qv_term_desktop/runtime/i18n/placeholders.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

struct CatalogFile {
    QString name;
    std::string text;
};

std::vector<CatalogFile> catalogue_files()
{
    std::vector<CatalogFile> files;
    const QDir dir(QString::fromLatin1(qv::i18n::CATALOG_DIR.data(), qsizetype(qv::i18n::CATALOG_DIR.size())));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        files.push_back({name, f.readAll().toStdString()});
    }
    return files;
}

// The keys of a file's top-level object, in order, repeats included.
std::vector<std::string> top_level_keys(const std::string& text)
{
    std::vector<std::string> keys;
    Json::parser_callback_t collect = [&keys](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key) {
            keys.push_back(parsed.get<std::string>());
        }
        return true;
    };
    const Json parsed = Json::parse(text, collect, false);
    (void)parsed;
    return keys;
}

const std::set<std::string> ENGLISH_FORMS{"one", "other"};
const std::set<std::string> RUSSIAN_FORMS{"one", "few", "many"};

// Checks one entry; returns the problems found.
std::vector<std::string> entry_problems(const std::string& key, const Json& entry)
{
    std::vector<std::string> problems;
    const auto problem = [&](const std::string& what) { problems.push_back(key + ": " + what); };
    if (!entry.is_object()) {
        problem("not an object");
        return problems;
    }
    std::optional<QStringList> placeholders;
    bool plural = false;
    const auto check_text = [&](const std::string& where, const Json& text) {
        if (!text.is_string() || text.get<std::string>().empty()) {
            problem(where + " is not a non-empty text");
            return;
        }
        QStringList names = qv::i18n::placeholder_names(QString::fromStdString(text.get<std::string>()));
        names.sort();
        if (!placeholders) {
            placeholders = names;
        } else if (*placeholders != names) {
            problem(where + " has placeholders " + names.join(u',').toStdString() + " instead of " +
                    placeholders->join(u',').toStdString());
        }
    };
    for (const auto& [lang, forms] :
         {std::pair{std::string("en"), &ENGLISH_FORMS}, std::pair{std::string("ru"), &RUSSIAN_FORMS}}) {
        if (!entry.contains(lang)) {
            problem("no " + lang + " text");
            continue;
        }
        const Json& value = entry.at(lang);
        if (!value.is_object()) {
            check_text(lang, value);
            continue;
        }
        plural = true;
        std::set<std::string> have;
        for (const auto& [cat, text] : value.items()) {
            have.insert(cat);
            check_text(lang + "." + cat, text);
        }
        if (have != *forms) {
            problem(lang + " plural table has the wrong categories");
        }
    }
    for (const auto& [lang, value] : entry.items()) {
        if (lang != "en" && lang != "ru") {
            problem("unknown language " + lang);
        }
    }
    if (plural && placeholders && !placeholders->contains(QStringLiteral("n"))) {
        problem("a plural entry without {n}");
    }
    if (plural && entry.contains("en") && entry.contains("ru") && entry["en"].is_object() != entry["ru"].is_object()) {
        problem("plural in one language only");
    }
    return problems;
}

// English texts whose Russian rightly differs by where they stand: the word agrees with different
// nouns, or the English covers two Russian questions.
const std::set<std::string> RUSSIAN_MAY_DIFFER{
    "no expiry",         // бессрочная (a subscription) / бессрочно (a grant)
    "To",                // Кому (a person) / Куда (an address)
    "Select/clear all",  // the legs list and the processors list keep their own toggle wording
    "Open",              // Открыть (a trade button) / Открыта (an order's or a deal's status)
    "Name",              // Наименование (a connection) / Название (a binding)
    "Active",            // Активен (collection) / Активно (an alert: оповещение)
    "Created",           // Создана (a binding) / Создано (an alert: оповещение)
};

// One English text must read the same in Russian wherever it appears; returns each English text
// that does not, with the keys and Russian texts that disagree.
std::vector<std::string> russian_disagreements(const std::vector<std::pair<std::string, Json>>& entries)
{
    std::map<std::string, std::map<std::string, std::vector<std::string>>> russian_by_english;
    for (const auto& [key, entry] : entries) {
        if (!entry.is_object() || !entry.contains("en") || !entry.contains("ru")) {
            continue;
        }
        const Json& en = entry.at("en");
        if (en.is_string() && RUSSIAN_MAY_DIFFER.count(en.get<std::string>())) {
            continue;
        }
        russian_by_english[en.dump()][entry.at("ru").dump()].push_back(key);
    }
    std::vector<std::string> problems;
    for (const auto& [en, variants] : russian_by_english) {
        if (variants.size() < 2) {
            continue;
        }
        std::string line = en + " has " + std::to_string(variants.size()) + " Russian texts:";
        for (const auto& [ru, keys] : variants) {
            line += " " + ru + " (";
            for (std::size_t i = 0; i < keys.size(); ++i) {
                line += (i ? ", " : "") + keys[i];
            }
            line += ")";
        }
        problems.push_back(line);
    }
    return problems;
}

}  // namespace

TEST(CatalogueFiles, EveryEntryHasBothLanguagesAndAgreeingPlaceholders)
{
    const auto files = catalogue_files();
    ASSERT_FALSE(files.empty());
    std::map<std::string, QString> first_file;
    static const QRegularExpression key_form(QStringLiteral("^[a-z0-9_]+(\\.[a-z0-9_]+)+$"));
    for (const CatalogFile& file : files) {
        const Json doc = Json::parse(file.text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << file.name.toStdString() << " is not a JSON object";
        const QString prefix = file.name.chopped(5);
        for (const std::string& key : top_level_keys(file.text)) {
            const QString qkey = QString::fromStdString(key);
            EXPECT_TRUE(key_form.match(qkey).hasMatch()) << key << " in " << file.name.toStdString();
            EXPECT_EQ(qkey.section(u'.', 0, 0), prefix)
                << key << " belongs in its prefix's file, not " << file.name.toStdString();
            const auto [it, fresh] = first_file.emplace(key, file.name);
            EXPECT_TRUE(fresh) << key << " is defined in " << it->second.toStdString() << " and again in "
                               << file.name.toStdString();
        }
        for (const auto& [key, entry] : doc.items()) {
            for (const std::string& p : entry_problems(key, entry)) {
                ADD_FAILURE() << file.name.toStdString() << ": " << p;
            }
        }
    }
}

TEST(CatalogueFiles, TheChecksCatchBrokenEntries)
{
    struct Case {
        const char* entry;
        const char* why;
    };
    const Case cases[] = {
        {R"({"en": "A"})", "no ru"},
        {R"({"en": "A", "ru": ""})", "empty ru"},
        {R"({"en": "A {x}", "ru": "Б {y}"})", "placeholders differ"},
        {R"({"en": {"one": "{n} a", "other": "{n} b"}, "ru": {"one": "{n}", "few": "{n}"}})", "no many"},
        {R"({"en": {"one": "{n} a", "other": "{n} b", "many": "{n}"}, "ru": {"one": "{n}", "few": "{n}", "many": "{n}"}})",
         "extra en form"},
        {R"({"en": {"one": "a", "other": "b"}, "ru": {"one": "а", "few": "б", "many": "в"}})", "plural without {n}"},
        {R"({"en": {"one": "{n} a", "other": "{n} b"}, "ru": "{n}"})", "plural in one language"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(entry_problems("demo.key", Json::parse(c.entry)).empty()) << c.why;
    }
    EXPECT_TRUE(entry_problems("demo.key", Json::parse(R"({"en": "A {x!r}", "ru": "Б {x}"})")).empty());
}

TEST(CatalogueFiles, TheSameEnglishReadsTheSameInRussian)
{
    std::vector<std::pair<std::string, Json>> entries;
    for (const CatalogFile& file : catalogue_files()) {
        const Json doc = Json::parse(file.text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << file.name.toStdString();
        for (const auto& [key, entry] : doc.items()) {
            entries.emplace_back(key, entry);
        }
    }
    for (const std::string& p : russian_disagreements(entries)) {
        ADD_FAILURE() << p;
    }

    const auto parse = [](const char* text) { return Json::parse(text); };
    const std::vector<std::pair<std::string, Json>> demo{
        {"a.close", parse(R"({"en": "Close", "ru": "Закрыть"})")},
        {"b.close", parse(R"({"en": "Close", "ru": "Закрыть"})")},
        {"a.retry", parse(R"({"en": "Try again", "ru": "Повторите"})")},
        {"b.retry", parse(R"({"en": "Try again", "ru": "Попробуйте ещё раз"})")},
        {"a.lots",
         parse(
             R"({"en": {"one": "{n} lot", "other": "{n} lots"}, "ru": {"one": "{n} лот", "few": "{n} лота", "many": "{n} лотов"}})")},
        {"b.lots",
         parse(
             R"({"en": {"one": "{n} lot", "other": "{n} lots"}, "ru": {"one": "{n} лот", "few": "{n} лота", "many": "{n} лота"}})")},
        {"a.to", parse(R"({"en": "To", "ru": "Кому"})")},
        {"b.to", parse(R"({"en": "To", "ru": "Куда"})")},
    };
    const auto problems = russian_disagreements(demo);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("a.retry"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("b.retry"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("b.lots"), std::string::npos) << problems[1];
}

TEST(CatalogueFiles, TheLoaderReportsDuplicateAndMalformedKeys)
{
    qv::i18n::Catalog c;
    c.add_json(R"({"a.one": {"en": "first", "ru": "первый"}})", u"a.json");
    c.add_json(R"({"a.one": {"en": "second", "ru": "второй"}, "a.bad": {"en": 5}, "a.ok": {"en": "ok", "ru": "ок"}})",
               u"b.json");
    c.add_json("not json", u"c.json");
    EXPECT_EQ(c.translate(u"en", u"a.one", {}, {}), QStringLiteral("first"));
    EXPECT_EQ(c.translate(u"ru", u"a.ok", {}, {}), QStringLiteral("ок"));
    EXPECT_EQ(c.translate(u"en", u"a.bad", {}, {}), QStringLiteral("a.bad"));
    ASSERT_EQ(c.problems().size(), 3) << c.problems().join(u'\n').toStdString();
    EXPECT_TRUE(c.problems()[0].contains(u"b.json: a.one"));
    EXPECT_TRUE(c.problems()[1].contains(u"a.bad"));
    EXPECT_TRUE(c.problems()[2].contains(u"c.json"));
}

TEST(CatalogueFiles, TheCompiledCatalogueLoadsWithoutProblems)
{
    const auto& c = qv::i18n::catalog();
    EXPECT_TRUE(c.problems().isEmpty()) << c.problems().join(u'\n').toStdString();
    EXPECT_NE(c.find(u"common.no_connection"), nullptr);
}

// ----- region names

class CountryNames : public ::testing::Test {
protected:
    void TearDown() override { qv::i18n::set_language(QStringLiteral("en")); }
};

TEST_F(CountryNames, TheTableHoldsIsoAndTheFurtherCldrRegions)
{
    const auto& table = qv::i18n::countries();
    EXPECT_EQ(table.size(), 257u);
    for (const auto& [code, names] : table) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{2}$")).match(code).hasMatch()) << code.toStdString();
        EXPECT_FALSE(names.en.isEmpty()) << code.toStdString();
        EXPECT_FALSE(names.ru.isEmpty()) << code.toStdString();
        EXPECT_NE(names.en, code) << "no English name for " << code.toStdString();
        EXPECT_NE(names.ru, code) << "no Russian name for " << code.toStdString();
    }
    for (const char* extra : {"AC", "CP", "CQ", "DG", "EA", "IC", "TA", "XK"}) {
        EXPECT_TRUE(table.count(QString::fromLatin1(extra))) << extra;
    }
    const std::pair<const char*, QString> english[] = {
        {"HK", QStringLiteral("Hong Kong SAR China")}, {"CG", QStringLiteral("Congo - Brazzaville")},
        {"CI", QStringLiteral("Côte d’Ivoire")},       {"TR", QStringLiteral("Türkiye")},
        {"AG", QStringLiteral("Antigua & Barbuda")},   {"CQ", QStringLiteral("Sark")},
    };
    for (const auto& [code, name] : english) {
        EXPECT_EQ(table.at(QString::fromLatin1(code)).en, name) << code;
    }
    EXPECT_EQ(table.at(QStringLiteral("DE")).ru, QStringLiteral("Германия"));
}

TEST_F(CountryNames, LookupTrimsAndUpperCasesTheCode)
{
    EXPECT_EQ(qv::i18n::country_name(u" de "), QStringLiteral("Germany"));
    EXPECT_EQ(qv::i18n::country_name(u"ZZ"), QStringLiteral("ZZ"));
    EXPECT_EQ(qv::i18n::country_name(u" zz"), QStringLiteral("ZZ"));
    EXPECT_EQ(qv::i18n::country_name(u""), std::nullopt);
    EXPECT_EQ(qv::i18n::country_name(QStringView()), std::nullopt);
    qv::i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(qv::i18n::country_name(u"de"), QStringLiteral("Германия"));
}
