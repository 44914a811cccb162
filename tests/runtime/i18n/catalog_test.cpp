/*
 * Checks the translation catalogue at three levels: the JSON source files, the loader that reads
 * them, and the table of region names. The file tests read the sources through catalogue_files and
 * pass the entries to helpers that return problems as text, so one run lists them together. Those
 * checking helpers are also run on small made-up entries, to show that they do find faults. The
 * loader tests use either a Catalog of their own or the shared one from catalog(). The current
 * language is global state, which the region tests reset after themselves.
 */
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
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Keeps the raw text next to the name, because parsing it into a Json object loses repeated keys,
// which top_level_keys has to see.
struct CatalogFile {
    QString name;
    std::string text;
};

std::vector<CatalogFile> catalogue_files()
{
    std::vector<CatalogFile> files;
    const QDir dir(QString::fromLatin1(qv::i18n::CATALOG_DIR.data(), qsizetype(qv::i18n::CATALOG_DIR.size())));
    // Sorted by name, so the file reported as the first to define a key does not depend on
    // directory order.
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        // A file that cannot be opened is still added, with empty text; the callers then fail on
        // it, as empty text does not parse to an object.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        files.push_back({name, f.readAll().toStdString()});
    }
    return files;
}

// The keys of a file's top-level object, in order, repeats included.
std::vector<std::string> top_level_keys(const std::string& text)
{
    std::vector<std::string> keys;
    // The parser calls this while it reads, before repeated keys are merged, which is why repeats
    // are seen here and not in the finished object.
    Json::parser_callback_t collect = [&keys](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 is the inside of the outermost object: in {"a.one": {"en": "x"}} the key a.one
        // arrives at depth 1 and en at depth 2.
        if (depth == 1 && event == Json::parse_event_t::key) {
            keys.push_back(parsed.get<std::string>());
        }
        return true;
    };
    // The last argument turns exceptions off: malformed text gives a discarded value, and the keys
    // read before the error are still returned.
    const Json parsed = Json::parse(text, collect, false);
    (void)parsed;
    return keys;
}

// The plural forms each language must supply, neither fewer nor more. A Russian table with "other"
// fails as surely as one without "many".
const std::set<std::string> ENGLISH_FORMS{"one", "other"};
const std::set<std::string> RUSSIAN_FORMS{"one", "few", "many"};

// Checks one entry; returns the problems found.
std::vector<std::string> entry_problems(const std::string& key, const Json& entry)
{
    std::vector<std::string> problems;
    const auto problem = [&](const std::string& what) { problems.push_back(key + ": " + what); };
    if (!entry.is_object()) {
        problem("not an object");
        // Stops here, since the lookups by language below make sense only for an object.
        return problems;
    }
    // Unset means that no text has been seen yet, which differs from an empty list: a first text
    // without placeholders sets an empty list, and a later text with {x} then disagrees with it.
    std::optional<QStringList> placeholders;
    bool plural = false;
    // Shared by both languages and all their plural forms: the first good text sets the
    // placeholders, and the later ones are compared with it. For "A {x}" and "Б {y}" the English
    // sets x and the Russian is reported for having y.
    const auto check_text = [&](const std::string& where, const Json& text) {
        if (!text.is_string() || text.get<std::string>().empty()) {
            problem(where + " is not a non-empty text");
            // A bad text must not become the reference the others are measured by.
            return;
        }
        QStringList names = qv::i18n::placeholder_names(QString::fromStdString(text.get<std::string>()));
        // Sorted because word order differs between languages, so the same placeholders may come
        // in another order.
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
            // Goes on to the other language, so one missing text does not hide faults in the rest.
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
        // An exact comparison of sets: {one, few} fails for Russian because many is missing, and
        // {one, other, many} fails for English because many is extra.
        if (have != *forms) {
            problem(lang + " plural table has the wrong categories");
        }
    }
    // The loop above looks up en and ru by name and would never notice a third language.
    for (const auto& [lang, value] : entry.items()) {
        if (lang != "en" && lang != "ru") {
            problem("unknown language " + lang);
        }
    }
    // The reference list can speak for all the texts, as any that differ from it were reported
    // above. When no text was usable there is no list, and this check is skipped.
    if (plural && placeholders && !placeholders->contains(QStringLiteral("n"))) {
        problem("a plural entry without {n}");
    }
    // The contains calls must come first: reading a missing key with [] on a const object is
    // undefined behaviour.
    if (plural && entry.contains("en") && entry.contains("ru") && entry["en"].is_object() != entry["ru"].is_object()) {
        problem("plural in one language only");
    }
    return problems;
}

using Senses = std::map<std::string, std::string>;

// Keys whose Russian rightly differs from other keys with the same English, each with the sense it
// stands for. Russian agrees in gender with the noun it describes, and one English word can be a
// verb on a button and a state in a column; keys of one sense still read alike, and every key not
// listed here reads like all the other unlisted keys with its English. A key may be listed before
// its screen adds it to the catalogue.
const Senses RUSSIAN_SENSES{
    // Both texts are the service's own Russian wording.
    {"account.current.endless", "a subscription (бессрочная)"},
    {"referral.confirm.to", "an address (Куда)"},
    {"screener.legs.toggle_all", "the legs list (Выделить)"},
    {"security.email.change_title", "a dialog title (Смена)"},
    {"totp.rekey.title", "a dialog title (Перенос)"},
    // A dialog title names the action; its button says the verb.
    {"passcode.change.title", "a dialog title (Смена)"},
    // States and outcomes agree with their noun: an order is «ордер», a binding or a deal
    // «связка», «сделка», an alert «оповещение», a referral withdrawal «заявка».
    {"detail.order.status.open", "agrees with «ордер»"},
    {"detail.order.status.filled", "agrees with «ордер»"},
    {"detail.order.status.rejected", "agrees with «ордер»"},
    {"detail.col.created", "agrees with «ордер»"},
    {"detail.pair.open", "agrees with «связка», «сделка»"},
    {"poster.status.open", "agrees with «связка», «сделка»"},
    {"strategies.status.open", "agrees with «связка», «сделка»"},
    {"strategies.col.created", "agrees with «связка», «сделка»"},
    {"form.save.created", "agrees with «связка», «сделка»"},
    {"form.save.saved", "agrees with «связка», «сделка»"},
    {"screener.alerts.col.created", "agrees with «оповещение»"},
    {"screener.alert.active", "agrees with «оповещение»"},
    {"referral.status.rejected", "agrees with «заявка»"},
    // A quantity, not a state: how much of the order was filled.
    {"detail.col.filled", "a filled amount"},
    // An account type among adjectives («Единый», «Фьючерсный»), not the market's name.
    {"form.acct_kind.spot", "an account type"},
    // Buttons that act, beside texts that name a side, a state or a filter value.
    {"columns.all", "a button that checks every column"},
    {"screener.limit.buy", "a button"},
    {"screener.alerts.turn_off", "a toggle's short caption"},
    // Shortened to fit inside a narrow combo.
    {"quick.vol_unit", "a unit inside a narrow combo"},
};

// One English text must read the same in Russian wherever it appears; returns each English text
// that does not, with the keys and Russian texts that disagree. Keys are told apart by `senses`.
std::vector<std::string> russian_disagreements(const std::vector<std::pair<std::string, Json>>& entries,
                                               const Senses& senses)
{
    // Groups by English text and sense, then by Russian text, down to the keys that use it. Being
    // sorted maps, they also give the problems a fixed order, which the demo test relies on.
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::vector<std::string>>> russian_by_english;
    for (const auto& [key, entry] : entries) {
        // Incomplete entries are left to entry_problems, which reports them by key.
        if (!entry.is_object() || !entry.contains("en") || !entry.contains("ru")) {
            continue;
        }
        const auto sense = senses.find(key);
        // Unlisted keys share the empty sense, so they are compared with each other but never with
        // a listed key.
        const std::string where = sense == senses.end() ? std::string() : sense->second;
        // dump() turns a plain text and a plural table alike into a comparable string. Member
        // order is kept, so the same forms written in another order count as a different text.
        russian_by_english[{entry.at("en").dump(), where}][entry.at("ru").dump()].push_back(key);
    }
    std::vector<std::string> problems;
    for (const auto& [english, variants] : russian_by_english) {
        // A single Russian text means that the whole group agrees, however many keys it has.
        if (variants.size() < 2) {
            continue;
        }
        const auto& [en, where] = english;
        // Builds lines such as: "Closed" (an order) has 2 Russian texts: "Закрыт" (order.closed)
        // "Закрыта" (order2.closed).
        std::string line = en + (where.empty() ? "" : " (" + where + ")") + " has " + std::to_string(variants.size()) +
                           " Russian texts:";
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
    // Without this a wrong or empty folder would pass, as the loop would have nothing to check.
    ASSERT_FALSE(files.empty());
    std::map<std::string, QString> first_file;
    // Needs at least two parts joined by a dot, in lower-case letters, digits and underscores:
    // login.code.sent fits, while login alone or Login.code does not.
    static const QRegularExpression key_form(QStringLiteral("^[a-z0-9_]+(\\.[a-z0-9_]+)+$"));
    for (const CatalogFile& file : files) {
        const Json doc = Json::parse(file.text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << file.name.toStdString() << " is not a JSON object";
        // Cuts off the five characters of ".json", so login.json must hold keys whose first part
        // is login.
        const QString prefix = file.name.chopped(5);
        // Goes through the raw keys, not doc.items(), where a repeated key would show up once.
        for (const std::string& key : top_level_keys(file.text)) {
            const QString qkey = QString::fromStdString(key);
            EXPECT_TRUE(key_form.match(qkey).hasMatch()) << key << " in " << file.name.toStdString();
            EXPECT_EQ(qkey.section(u'.', 0, 0), prefix)
                << key << " belongs in its prefix's file, not " << file.name.toStdString();
            // emplace leaves an existing entry alone, so on a repeat the iterator still names the
            // file that defined the key first, be it another file or this one.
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
        // Asks only that some problem is reported; why tells the reader which rule the row is
        // meant to break.
        EXPECT_FALSE(entry_problems("demo.key", Json::parse(c.entry)).empty()) << c.why;
    }
    // A conversion such as !r is not part of the name, so {x!r} and {x} agree.
    EXPECT_TRUE(entry_problems("demo.key", Json::parse(R"({"en": "A {x!r}", "ru": "Б {x}"})")).empty());
}

TEST(CatalogueFiles, TheSameEnglishReadsTheSameInRussian)
{
    // Collected over all files before the comparison, since the same English may stand in
    // different files.
    std::vector<std::pair<std::string, Json>> entries;
    for (const CatalogFile& file : catalogue_files()) {
        const Json doc = Json::parse(file.text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << file.name.toStdString();
        for (const auto& [key, entry] : doc.items()) {
            entries.emplace_back(key, entry);
        }
    }
    for (const std::string& p : russian_disagreements(entries, RUSSIAN_SENSES)) {
        ADD_FAILURE() << p;
    }
}

TEST(CatalogueFiles, TheSameEnglishCheckTellsSensesApartButNothingElse)
{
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
        // A verb, two orders' states and a deal's state: apart by sense, alike within one.
        {"a.open", parse(R"({"en": "Open", "ru": "Открыть"})")},
        {"order.open", parse(R"({"en": "Open", "ru": "Открыт"})")},
        {"order2.open", parse(R"({"en": "Open", "ru": "Открыт"})")},
        {"deal.open", parse(R"({"en": "Open", "ru": "Открыта"})")},
        // A listed sense does not cover a key left out of the list.
        {"a.filled", parse(R"({"en": "Filled", "ru": "Исполнено"})")},
        {"order.filled", parse(R"({"en": "Filled", "ru": "Исполнен"})")},
        {"b.filled", parse(R"({"en": "Filled", "ru": "Исполнен"})")},
        // Two keys of one sense must still agree.
        {"order.closed", parse(R"({"en": "Closed", "ru": "Закрыт"})")},
        {"order2.closed", parse(R"({"en": "Closed", "ru": "Закрыта"})")},
    };
    const Senses senses{
        {"order.open", "an order"},   {"order2.open", "an order"},  {"deal.open", "a deal"},
        {"order.filled", "an order"}, {"order.closed", "an order"}, {"order2.closed", "an order"},
    };
    const auto problems = russian_disagreements(demo, senses);
    // Must stop the test on a mismatch, as the checks below index into the list. The Open group
    // adds nothing: its three Russian texts belong to three senses, and the two orders agree.
    ASSERT_EQ(problems.size(), 4u) << ::testing::PrintToString(problems);
    const auto names = [&](std::size_t i, std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            EXPECT_NE(problems[i].find(key), std::string::npos) << key << " in " << problems[i];
        }
    };
    // The order follows the dumped English: "Closed", "Filled", "Try again", and last the plural
    // table, because an opening brace sorts after a quotation mark.
    names(0, {"order.closed", "order2.closed", "(an order)"});
    // order.filled reads like b.filled but has a sense of its own; the disagreement is between the
    // two unlisted keys.
    names(1, {"a.filled", "b.filled"});
    names(2, {"a.retry", "b.retry"});
    // The two lots entries differ in the many form alone, which is enough to make their tables
    // unequal.
    names(3, {"b.lots"});
}

// Renderings the terms guide replaces, each with the one to write instead; `allowed` is a phrase
// that contains the rendering and still means something else.
struct RetiredTerm {
    const char* pattern;
    const char* instead;
    // Cut out of the text before the pattern is tried; nullptr when the term has no such
    // exception.
    const char* allowed;
};

// Most patterns are stems, so that other case endings match as well. The first needs its
// lookbehind because a hyphen ends a word: without it the second half of «код-пароль» would be
// found.
const RetiredTerm RETIRED_TERMS[] = {
    {"(?<!код-)\\bпарол", "код-пароль", "менеджер\\w* паролей"},
    {"\\bкод\\w* доступа", "код-пароль", nullptr},
    {"алерт", "оповещение", nullptr},
    {"делистинг", "снят с торгов", nullptr},
    {"\\bбаланс\\w* комиссии", "комиссионный баланс", nullptr},
    {"\\bbase\\b", "базовая валюта", nullptr},
    {"\\bшаг\\w* пары", "шаг связки", nullptr},
    {"\\bсвязк\\w* ключей", "хранилище ключей: «связка» is a binding", nullptr},
    {"держать обе стороны", "держать позиции в обе стороны", nullptr},
    {"ноги ставятся|торговые методы|действие компьютера", "a plain Russian wording, not a calque", nullptr},
    {"[\"“”„]", "«» quotes", nullptr},
};

// The retired terms found in one Russian text, as "pattern → instead".
std::vector<std::string> retired_terms_in(const QString& russian)
{
    std::vector<std::string> found;
    for (const RetiredTerm& term : RETIRED_TERMS) {
        // Without the Unicode option \b and \w know only ASCII letters, so a pattern like \bпарол
        // would find no word boundary before a Cyrillic word.
        const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
        QString text = russian;
        if (term.allowed) {
            // Removes just the allowed phrase and not the whole text: in «в менеджере паролей, а
            // пароль забудьте» the second word is still caught.
            text.remove(QRegularExpression(QString::fromUtf8(term.allowed), options));
        }
        if (QRegularExpression(QString::fromUtf8(term.pattern), options).match(text).hasMatch()) {
            found.push_back(std::string(term.pattern) + " → " + term.instead);
        }
    }
    return found;
}

// Every Russian text of an entry, plural forms one by one.
QStringList russian_texts(const Json& entry)
{
    QStringList texts;
    // An entry without Russian gives no texts and no error here; entry_problems is what reports
    // it.
    if (!entry.is_object() || !entry.contains("ru")) {
        return texts;
    }
    const Json& ru = entry.at("ru");
    if (ru.is_string()) {
        texts << QString::fromStdString(ru.get<std::string>());
    } else if (ru.is_object()) {
        for (const auto& [form, text] : ru.items()) {
            // Skips a form that is not a text, since get would throw on it and end the test.
            if (text.is_string()) {
                texts << QString::fromStdString(text.get<std::string>());
            }
        }
    }
    return texts;
}

TEST(CatalogueFiles, RussianKeepsOneTermPerThingAndGuillemets)
{
    for (const CatalogFile& file : catalogue_files()) {
        const Json doc = Json::parse(file.text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << file.name.toStdString();
        for (const auto& [key, entry] : doc.items()) {
            for (const QString& text : russian_texts(entry)) {
                for (const std::string& term : retired_terms_in(text)) {
                    ADD_FAILURE() << key << ": " << term << "\n  " << text.toStdString();
                }
            }
        }
    }

    struct Case {
        const char* russian;
        bool retired;
    };
    // Rows run both ways: true rows must be caught, and false rows are close neighbours that must
    // pass, such as «Код подтверждения» beside «Код доступа».
    const Case cases[] = {
        {"Введите пароль", true},
        {"Пароли не совпадают.", true},
        {"Сброс пароля удалит ключ", true},
        {"Введите код-пароль", false},
        {"Код-пароли не совпадают.", false},
        {"Сохраните ключ в менеджере паролей", false},
        {"Сохраните ключ в менеджере паролей, а пароль забудьте", true},
        {"Код доступа", true},
        {"Код подтверждения", false},
        {"Сработал алерт", true},
        {"Баланс комиссии ниже", true},
        {"Комиссионный баланс ниже", false},
        {"Шаг ордера, base", true},
        {"Шаг ордера, базовая валюта", false},
        {"Торговая пара", false},
        {"не кратен шагу пары", true},
        {"разблокируйте системную связку ключей", true},
        {"Нажмите \"Проверить\"", true},
        {"Нажмите “Проверить”", true},
        {"Нажмите «Проверить»", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!retired_terms_in(QString::fromUtf8(c.russian)).empty(), c.retired) << c.russian;
    }
}

TEST(CatalogueFiles, TheServicesOwnRussianWordingStandsAsWritten)
{
    // Texts the service writes in Russian itself: the terminal shows them word for word.
    const std::pair<const char16_t*, const char*> quoted[] = {
        {u"common.show_rows_caption", "Показать строк"},
        {u"login.code.sent", "На {email} отправлен код подтверждения. Введите код в поле ниже"},
        {u"login.err.bad_request", "Сервер не принял запрос. Обновите приложение и повторите"},
        {u"login.err.code_expired", "Код устарел. Запросите новый"},
        {u"login.err.email_invalid", "Проверьте адрес электронной почты"},
        {u"passcode.confirm.key",
         "API-ключ шифруется на этом компьютере и расшифровывается только на сервере, который отправляет ваши ордера."},
        {u"passcode.confirm.request",
         "Этот компьютер просит одобрения: код покажется здесь, а на сервер уйдёт зашифрованным."},
        {u"common.no_connection", "Нет связи. Проверьте интернет-соединение"},
    };
    const auto& c = qv::i18n::catalog();
    for (const auto& [key, russian] : quoted) {
        // No values are passed, so {email} stays in the text as written and the quoted wording can
        // be compared whole.
        EXPECT_EQ(c.translate(u"ru", key, {}, {}), QString::fromUtf8(russian)) << QString::fromUtf16(key).toStdString();
    }
}

TEST(CatalogueFiles, TheLoaderReportsDuplicateAndMalformedKeys)
{
    // A catalogue of its own, so the faults fed in here do not reach the shared one.
    qv::i18n::Catalog c;
    c.add_json(R"({"a.one": {"en": "first", "ru": "первый"}})", u"a.json");
    c.add_json(R"({"a.one": {"en": "second", "ru": "второй"}, "a.bad": {"en": 5}, "a.ok": {"en": "ok", "ru": "ок"}})",
               u"b.json");
    // Text that is not JSON costs one problem for the whole file and leaves the entries loaded
    // before it in place.
    c.add_json("not json", u"c.json");
    // The first definition wins across files: b.json's "second" is reported and not used.
    EXPECT_EQ(c.translate(u"en", u"a.one", {}, {}), QStringLiteral("first"));
    EXPECT_EQ(c.translate(u"ru", u"a.ok", {}, {}), QStringLiteral("ок"));
    // A key without a usable entry reads as the key itself, while a.ok from the same file loads
    // normally.
    EXPECT_EQ(c.translate(u"en", u"a.bad", {}, {}), QStringLiteral("a.bad"));
    ASSERT_EQ(c.problems().size(), 3) << c.problems().join(u'\n').toStdString();
    EXPECT_TRUE(c.problems()[0].contains(u"b.json: a.one"));
    EXPECT_TRUE(c.problems()[1].contains(u"a.bad"));
    EXPECT_TRUE(c.problems()[2].contains(u"c.json"));
}

TEST(CatalogueFiles, AKeyTwiceInOneFileKeepsItsFirstEntryAndIsReported)
{
    qv::i18n::Catalog c;
    c.add_json(R"({"a.one": {"en": "first"}, "a.two": {"en": {"one": "{n} lot", "many": "{n} lots"}},
                   "a.one": {"en": "second"}, "a.bad": {"en": {"some": "x"}}, "a.list": []})",
               u"a.json");
    EXPECT_EQ(c.translate(u"en", u"a.one", {}, {}), QStringLiteral("first"));
    // English puts 5 under "other", which this entry lacks, so the lookup has to fall back to a
    // form that is there, giving "5 lots".
    EXPECT_EQ(c.translate(u"en", u"a.two", 5, {}), QStringLiteral("5 lots"));
    // Three faults only: the loader accepts the missing Russian and the missing "other", which
    // entry_problems would report.
    ASSERT_EQ(c.problems().size(), 3) << c.problems().join(u'\n').toStdString();
    EXPECT_TRUE(c.problems()[0].contains(u"a.json: a.one: the key is defined more than once"));
    EXPECT_TRUE(c.problems()[1].contains(u"a.json: a.bad: en: bad plural form \"some\""));
    EXPECT_TRUE(c.problems()[2].contains(u"a.json: a.list: the entry is not an object"));
}

TEST(CatalogueFiles, TheCompiledCatalogueLoadsWithoutProblems)
{
    const auto& c = qv::i18n::catalog();
    EXPECT_TRUE(c.problems().isEmpty()) << c.problems().join(u'\n').toStdString();
    // An empty catalogue would have no problems either, so one known key must be found as well.
    EXPECT_NE(c.find(u"common.no_connection"), nullptr);
}

TEST(CatalogueFiles, TextsAskedForWhileTheCatalogueIsReadAheadWaitForIt)
{
    // The thread needs a name: a jthread joins when destroyed, so an unnamed one would finish
    // reading before the first text is asked for. Here it joins at the end of the test.
    const std::jthread reader = qv::i18n::read_catalog_ahead();
    // Asked for at once, most likely while the other thread still reads: never the bare key.
    EXPECT_EQ(qv::i18n::t(u"common.no_connection"), QStringLiteral("No connection. Check your internet connection"));
    EXPECT_EQ(qv::i18n::t(u"common.cancel"), QStringLiteral("Cancel"));
}

// ----- region names

class CountryNames : public ::testing::Test {
protected:
    // The language outlives a test, so one that switches to Russian would change the texts the
    // next one reads.
    void TearDown() override { qv::i18n::set_language(QStringLiteral("en")); }
};

TEST_F(CountryNames, TheTableHoldsIsoAndTheFurtherCldrRegions)
{
    const auto& table = qv::i18n::countries();
    // The 249 assigned ISO 3166-1 codes and the 8 further ones listed below make 257.
    EXPECT_EQ(table.size(), 257u);
    for (const auto& [code, names] : table) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{2}$")).match(code).hasMatch()) << code.toStdString();
        EXPECT_FALSE(names.en.isEmpty()) << code.toStdString();
        EXPECT_FALSE(names.ru.isEmpty()) << code.toStdString();
        // A name equal to its code would mean the code was filled in for want of a real name.
        EXPECT_NE(names.en, code) << "no English name for " << code.toStdString();
        EXPECT_NE(names.ru, code) << "no Russian name for " << code.toStdString();
    }
    for (const char* extra : {"AC", "CP", "CQ", "DG", "EA", "IC", "TA", "XK"}) {
        EXPECT_TRUE(table.count(QString::fromLatin1(extra))) << extra;
    }
    // Samples where the expected wording is easy to get wrong: a long form, accents, a typographic
    // apostrophe, an ampersand.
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
    // An unknown code comes back in its cleaned form, so " zz" gives "ZZ" and the caller still has
    // something to show.
    EXPECT_EQ(qv::i18n::country_name(u"ZZ"), QStringLiteral("ZZ"));
    EXPECT_EQ(qv::i18n::country_name(u" zz"), QStringLiteral("ZZ"));
    // No code at all gives no value, which keeps it apart from an unknown code; an empty view and
    // a null one are treated alike.
    EXPECT_EQ(qv::i18n::country_name(u""), std::nullopt);
    EXPECT_EQ(qv::i18n::country_name(QStringView()), std::nullopt);
    // The switch applies from the next lookup on, as the table holds both languages side by side.
    qv::i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(qv::i18n::country_name(u"de"), QStringLiteral("Германия"));
}
