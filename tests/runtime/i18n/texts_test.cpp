/*
 * Exercises translation at three levels: the plural and placeholder functions called directly, a
 * Catalog filled from JSON held in this test, and the qv::t lookup over the compiled catalogue.
 * The Catalog tests pass the language as an argument and build their own catalogue, so they depend
 * on no shared state. The qv::t tests depend on the process-wide language, so they run in a
 * fixture that puts English back afterwards.
 */
#include "qv_term_desktop/runtime/i18n/catalog.h"
#include "qv_term_desktop/runtime/i18n/placeholders.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

using qv::i18n::Catalog;
using qv::i18n::Plural;

namespace {

// Restores the process language after a test that switches it.
class LanguageTest : public ::testing::Test {
protected:
    // GoogleTest runs this even after a failed assertion, so a test that stops while Russian is
    // set cannot change what the next one sees. The default-language test relies on it, as it
    // expects "en" before it sets anything.
    void TearDown() override { qv::i18n::set_language(QStringLiteral("en")); }
};

// Returns a fresh catalogue on each call. Beside the ordinary texts it holds entries with gaps: an
// empty Russian string, an empty Russian plural table, a Russian table with only "many", and a key
// that is empty in both languages.
Catalog sample_catalog()
{
    Catalog c;
    // The raw literal ends at the first closing parenthesis followed by a quote. A text that
    // itself ends in a closing parenthesis, such as "Close (all)", would therefore cut the JSON
    // short.
    c.add_json(R"({
      "demo.plain": {"en": "Close", "ru": "Закрыть"},
      "demo.ru_empty": {"en": "English only", "ru": ""},
      "demo.version": {"en": "Version {version} is ready", "ru": "Версия {version} готова"},
      "demo.two": {"en": "{a} and {b}", "ru": "{a} и {b}"},
      "demo.raw": {"en": "Not a number: {raw!r}", "ru": "Не число: {raw!r}"},
      "demo.lots": {"en": {"one": "{n} lot", "other": "{n} lots"},
                    "ru": {"one": "{n} лот", "few": "{n} лота", "many": "{n} лотов"}},
      "demo.ru_plural_empty": {"en": {"one": "{n} day", "other": "{n} days"}, "ru": {}},
      "demo.only_many": {"en": {"one": "{n} x", "other": "{n} xs"}, "ru": {"many": "{n} штук"}},
      "demo.empty": {"en": "", "ru": ""}
    })",
               u"demo.json");
    return c;
}

}  // namespace

TEST(PluralCategory, FollowsTheCldrIntegerRules)
{
    struct Case {
        qint64 n;
        Plural en;
        Plural ru;
    };
    // Russian goes by the last digit, except that endings 11 to 14 give many: 22 ends in 2 and is
    // few, 112 ends in 12 and is many, 1001 ends in 01 and is one. The sign does not count, so -22
    // behaves like 22. The smallest qint64 has no positive counterpart to negate into; its last
    // two digits are 08, hence many.
    const Case cases[] = {
        {0, Plural::other, Plural::many},
        {1, Plural::one, Plural::one},
        {2, Plural::other, Plural::few},
        {4, Plural::other, Plural::few},
        {5, Plural::other, Plural::many},
        {11, Plural::other, Plural::many},
        {12, Plural::other, Plural::many},
        {14, Plural::other, Plural::many},
        {20, Plural::other, Plural::many},
        {21, Plural::other, Plural::one},
        {22, Plural::other, Plural::few},
        {24, Plural::other, Plural::few},
        {25, Plural::other, Plural::many},
        {101, Plural::other, Plural::one},
        {102, Plural::other, Plural::few},
        {111, Plural::other, Plural::many},
        {112, Plural::other, Plural::many},
        {-1, Plural::one, Plural::one},
        {-22, Plural::other, Plural::few},
        {1001, Plural::other, Plural::one},
        {std::numeric_limits<qint64>::min(), Plural::other, Plural::many},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::i18n::plural_category(u"en", c.n), c.en) << c.n;
        EXPECT_EQ(qv::i18n::plural_category(u"ru", c.n), c.ru) << c.n;
    }
}

TEST(Translate, PicksTextLanguageAndPluralForm)
{
    const Catalog c = sample_catalog();
    struct Case {
        const char16_t* lang;
        const char16_t* key;
        // Empty means that no count was given, which differs from a count of 0: "demo.lots" in
        // English gives "{n} lots" without a count and "0 lots" with 0.
        std::optional<qint64> n;
        QString expected;
    };
    // The lookup goes from the asked language to English and then to the key itself.
    // "demo.ru_empty" stops at English, while "demo.empty" has no text anywhere and comes back as
    // its key. The count 21 shows which plural rule ran after a fallback: the Russian rule would
    // pick one and give "21 day", the English rule gives "21 days".
    const Case cases[] = {
        {u"en", u"demo.plain", {}, QStringLiteral("Close")},
        {u"ru", u"demo.plain", {}, QStringLiteral("Закрыть")},
        {u"ru", u"demo.unknown.key", {}, QStringLiteral("demo.unknown.key")},
        {u"ru", u"demo.ru_empty", {}, QStringLiteral("English only")},
        {u"en", u"demo.empty", {}, QStringLiteral("demo.empty")},
        {u"en", u"demo.lots", 1, QStringLiteral("1 lot")},
        {u"en", u"demo.lots", 0, QStringLiteral("0 lots")},
        {u"ru", u"demo.lots", 22, QStringLiteral("22 лота")},
        {u"ru", u"demo.lots", 11, QStringLiteral("11 лотов")},
        {u"ru", u"demo.lots", 0, QStringLiteral("0 лотов")},
        {u"ru", u"demo.lots", 21, QStringLiteral("21 лот")},
        {u"ru", u"demo.lots", -3, QStringLiteral("-3 лота")},
        // Without n a plural table shows its "other" form, or "many" where there is no "other".
        {u"en", u"demo.lots", {}, QStringLiteral("{n} lots")},
        {u"ru", u"demo.lots", {}, QStringLiteral("{n} лотов")},
        // An empty Russian table falls back to English, and then the English rule picks.
        {u"ru", u"demo.ru_plural_empty", 1, QStringLiteral("1 day")},
        {u"ru", u"demo.ru_plural_empty", 21, QStringLiteral("21 days")},
        // A category the table lacks: "other", else "many".
        {u"ru", u"demo.only_many", 1, QStringLiteral("1 штук")},
        // An unknown language reads English.
        {u"de", u"demo.plain", {}, QStringLiteral("Close")},
    };
    for (const Case& k : cases) {
        // The values map is empty, so n is the only thing that can be filled in. For Russian and
        // 22 the category is few, its form is "{n} лота", and the result is "22 лота".
        EXPECT_EQ(c.translate(k.lang, k.key, k.n, {}), k.expected) << QString::fromUtf16(k.key).toStdString();
    }
}

TEST(Translate, FillsPlaceholdersOnlyWhenValuesAreGiven)
{
    const Catalog c = sample_catalog();
    // With neither a count nor values the text comes back with its braces, and the unfilled name
    // is no error.
    EXPECT_EQ(c.translate(u"en", u"demo.version", {}, {}), QStringLiteral("Version {version} is ready"));
    EXPECT_EQ(c.translate(u"en", u"demo.version", {}, {{QStringLiteral("version"), QStringLiteral("2.41.1")}}),
              QStringLiteral("Version 2.41.1 is ready"));
    // Values the text does not name are ignored.
    EXPECT_EQ(c.translate(u"ru", u"demo.version", {},
                          {{QStringLiteral("version"), 3}, {QStringLiteral("unused"), QStringLiteral("x")}}),
              QStringLiteral("Версия 3 готова"));
    // Filling is a single pass, so braces inside a value are not filled in turn. Replacing a and
    // then b over the whole text would give "2 and 2" here.
    EXPECT_EQ(
        c.translate(u"en", u"demo.two", {}, {{QStringLiteral("a"), QStringLiteral("{b}")}, {QStringLiteral("b"), 2}}),
        QStringLiteral("{b} and 2"));
}

TEST(Translate, MissingPlaceholderThrowsNamingIt)
{
    const Catalog c = sample_catalog();
    try {
        // One value is enough to switch filling on, and then the missing b is an error, unlike the
        // call with no values at all.
        c.translate(u"en", u"demo.two", {}, {{QStringLiteral("a"), 1}});
        // Reached only if translate returns normally. FAIL ends the test function here.
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        // The message must contain the name with its braces, so that the caller can tell which
        // value was left out.
        EXPECT_NE(std::string(e.what()).find("{b}"), std::string::npos) << e.what();
    }
    // A count is a value too: with n given, every other placeholder must be supplied.
    EXPECT_THROW(c.translate(u"en", u"demo.version", 2, {}), std::invalid_argument);
}

TEST(Placeholders, QuotedFormWritesATextAsALiteral)
{
    struct Case {
        QString value;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), QStringLiteral("'abc'")},
        {QStringLiteral(""), QStringLiteral("''")},
        {QStringLiteral("it's"), QStringLiteral("\"it's\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("'say \"hi\"'")},
        {QStringLiteral("it's \"x\""), QStringLiteral("'it\\'s \"x\"'")},
        {QStringLiteral("a\\b"), QStringLiteral("'a\\\\b'")},
        {QStringLiteral("l1\nl2\tend\r"), QStringLiteral("'l1\\nl2\\tend\\r'")},
        {QString(QChar(0x01)) + QChar(0x7f), QStringLiteral("'\\x01\\x7f'")},
        {QStringLiteral("1\u00a0000"), QStringLiteral("'1\\xa0000'")},
        {QStringLiteral("x\u200by"), QStringLiteral("'x\\u200by'")},
        {QStringLiteral("é—ж"), QStringLiteral("'é—ж'")},
        {QString::fromUcs4(U"\U0001F600"), QString::fromUcs4(U"'\U0001F600'")},
        {QString::fromUcs4(U"\U000E0001"), QStringLiteral("'\\U000e0001'")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::i18n::quoted(c.value), c.expected) << c.value.toStdString();
        // The !r form of a placeholder must give the same literal as a direct call to quoted(),
        // with the text around it untouched.
        EXPECT_EQ(qv::i18n::fill_placeholders(u"v={raw!r}", {{QStringLiteral("raw"), c.value}}),
                  QStringLiteral("v=") + c.expected);
    }
    // A value that is not a text prints as itself.
    EXPECT_EQ(qv::i18n::fill_placeholders(u"{raw!r}", {{QStringLiteral("raw"), 12}}), QStringLiteral("12"));
}

TEST(Placeholders, BracesThatAreNoPlaceholderStay)
{
    const QVariantMap values{{QStringLiteral("a"), QStringLiteral("A")}};
    // Only a closed pair of braces around a plain name is a placeholder. The value for a is
    // supplied, yet "{ a}", "{a b}" and the unclosed "{a" stay as written.
    EXPECT_EQ(qv::i18n::fill_placeholders(u"{} {1} { a} {a b} {a", values), QStringLiteral("{} {1} { a} {a b} {a"));
    // Doubled braces are no escape. In "{{a}}" the inner "{a}" is filled and the outer pair
    // remains, which gives "{A}".
    EXPECT_EQ(qv::i18n::fill_placeholders(u"}{a}{{a}}", values), QStringLiteral("}A{A}"));
    // A name that occurs twice is listed once, and the !r suffix is not part of the name.
    EXPECT_EQ(qv::i18n::placeholder_names(u"{a} {b!r} {a} {} {9}"), (QStringList{"a", "b"}));
}

TEST_F(LanguageTest, LanguageIsEnglishUntilSetAndIgnoresUnknownCodes)
{
    EXPECT_EQ(qv::i18n::current_language(), QStringLiteral("en"));
    qv::i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(qv::i18n::language(), QStringLiteral("ru"));
    // Codes are matched exactly, so neither other case nor a trailing space is accepted. The loop
    // runs with Russian set because a refused code must keep the current language; a silent reset
    // to English would go unnoticed if English were current.
    for (const char* code : {"de", "", "RU", "ru "}) {
        qv::i18n::set_language(QString::fromLatin1(code));
        EXPECT_EQ(qv::i18n::current_language(), QStringLiteral("ru")) << code;
    }
}

// These expectations quote the texts of the compiled catalogue, so rewording "common.count.lots"
// or "freeze.locked_hint" there means changing them here too.
TEST_F(LanguageTest, CompiledCatalogueServesTheSharedCountKey)
{
    EXPECT_EQ(qv::t(u"common.count.lots", 1), QStringLiteral("1 lot"));
    EXPECT_EQ(qv::t(u"common.count.lots", 2), QStringLiteral("2 lots"));
    EXPECT_EQ(qv::t(u"common.count.lots"), QStringLiteral("{n} lots"));
    EXPECT_EQ(qv::t(u"no.such.key"), QStringLiteral("no.such.key"));
    qv::i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(qv::t(u"common.count.lots", 22), QStringLiteral("22 лота"));
    EXPECT_EQ(qv::t(u"common.count.lots", 11), QStringLiteral("11 лотов"));
    EXPECT_EQ(qv::t(u"common.count.lots", 0), QStringLiteral("0 лотов"));
    EXPECT_EQ(qv::t(u"common.count.lots"), QStringLiteral("{n} лотов"));
    // Here a map of named values takes the place of the count.
    EXPECT_EQ(qv::t(u"freeze.locked_hint", {{QStringLiteral("time"), QStringLiteral("01.02.2025 10:00")}}),
              QStringLiteral("Недоступно: аккаунт заморожен до 01.02.2025 10:00"));
}
