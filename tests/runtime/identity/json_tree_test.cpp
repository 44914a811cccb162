/*
 * Pins down which JSON texts are parsed and how values are written back in two forms. canonical()
 * gives compact UTF-8 with sorted names, the bytes that receipt signatures cover, and dump_ascii()
 * gives one ASCII line with members in the order they were added. Most tests are tables of input
 * and expected bytes run through canon(). A change in the canonical bytes would make existing
 * signatures fail to verify.
 */
#include "qv_term_desktop/runtime/identity/json_tree.h"

#include <gtest/gtest.h>

namespace qv::identity::test {
namespace {

// Lets one table hold successes and both kinds of failure: "<refused>" when the text does not
// parse, "<no double>" when it parses but canonical() throws.
QByteArray canon(std::string_view text)
{
    const auto value = parse_json(text);
    if (!value) {
        return "<refused>";
    }
    try {
        return canonical(*value);
    } catch (const std::invalid_argument&) {
        return "<no double>";
    }
}

TEST(CanonicalJson, Forms)
{
    // Integers keep their digits at any size, except that -0 becomes 0. Numbers with a point or
    // exponent are written as the shortest text of a double, with an exponent from 1e16 up and
    // below 0.0001. 1e400 parses but overflows a double, so it fails only on writing. U+007F and
    // U+2028 stay unescaped.
    const std::vector<std::pair<std::string, QByteArray>> cases = {
        {R"( { "b" : 1 , "a" : [ true , false , null ] , "c" : "x" } )", R"({"a":[true,false,null],"b":1,"c":"x"})"},
        {R"({"z":{"y":1,"x":2}})", R"({"z":{"x":2,"y":1}})"},
        {R"(123456789012345678901234567890)", "123456789012345678901234567890"},
        {R"(-0)", "0"},
        {R"(1.0)", "1.0"},
        {R"(1.50)", "1.5"},
        {R"(-0.0)", "-0.0"},
        {R"(1E2)", "100.0"},
        {R"(1e16)", "1e+16"},
        {R"(1e15)", "1000000000000000.0"},
        {R"(0.0001)", "0.0001"},
        {R"(0.00001)", "1e-05"},
        {R"(2.5e-7)", "2.5e-07"},
        {R"(1.2345678901234567e300)", "1.2345678901234567e+300"},
        {R"(0.1)", "0.1"},
        {R"(1e400)", "<no double>"},
        {R"("\u0001\b\f\n\r\t\"\\\/é\u2028")", "\"\\u0001\\b\\f\\n\\r\\t\\\"\\\\/é\xE2\x80\xA8\""},
        {"\"\x7f\"", "\"\x7f\""},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(canon(text), expected) << text;
    }
}

// Names are ordered by code point: U+FFFF before U+1F600 (UTF-16 units would order them the
// other way round).
TEST(CanonicalJson, NamesSortByCodePoint)
{
    // Code point order equals the order of the UTF-8 bytes, here 7A, C3, EF, F0. In UTF-16,
    // U+1F600 starts with the unit D83D, which is below FFFF.
    EXPECT_EQ(canon("{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBF\xBF\":2,\"z\":3,\"\xC3\xA9\":4}"),
              QByteArray("{\"z\":3,\"\xC3\xA9\":4,\"\xEF\xBF\xBF\":2,\"\xF0\x9F\x98\x80\":1}"));
}

TEST(CanonicalJson, StrictParsing)
{
    // Among these are a repeated name, lone surrogates, and broken, overlong and
    // surrogate-encoding UTF-8. The last entry nests 40 deep, past the depth limit.
    const std::vector<std::string> refused = {
        R"({"a":1,"a":2})",
        R"("\ud800")",
        R"("\udc00x")",
        "\"\xC3\x28\"",
        "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"",
        R"([1,])",
        R"(01)",
        R"(1.)",
        R"(.5)",
        R"(+1)",
        R"(NaN)",
        R"({"a" 1})",
        "\"tab\there\"",
        R"([1] x)",
        "",
        std::string(40, '[') + std::string(40, ']'),
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(parse_json(text).has_value()) << text;
    }
    EXPECT_TRUE(parse_json(std::string(32, '[') + std::string(32, ']')).has_value());
    // What counts is how a number is written: 1.0 is no integer although it equals 1.
    // 18446744073709551616 is 2^64, an integer too large for as_int64(), which gives nullopt
    // instead of a wrapped value.
    const auto value = parse_json(R"({"n": 1.0, "m": 1, "big": 18446744073709551616})");
    ASSERT_TRUE(value);
    EXPECT_FALSE(value->find("n")->is_integer());
    EXPECT_EQ(value->find("m")->as_int64(), 1);
    EXPECT_TRUE(value->find("big")->is_integer());
    EXPECT_EQ(value->find("big")->as_int64(), std::nullopt);
    EXPECT_EQ(value->members().front().first, "n");  // member order kept
}

// The same document rules as every other reader: the value ends where the bytes end, no
// byte-order mark; a lone scalar is a document; integers of any size keep their text.
TEST(CanonicalJson, DocumentEndsWithItsBytes)
{
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes, which would otherwise end the string before the parser
    // saw them. The case with 50000 brackets has to be stopped by the depth limit, before
    // recursion could exhaust the stack.
    const std::vector<std::pair<std::string, QByteArray>> cases = {
        {"{\"a\":1}\0{\"b\":"s, "<refused>"},
        {"{\"a\":1}\0"s, "<refused>"},
        {"123\0"s, "<refused>"},
        {"[\"a\0b\"]"s, "<refused>"},
        {R"({"a":1}{})", "<refused>"},
        {"\xEF\xBB\xBF{\"a\":1}", "<refused>"},
        {" \t\r\n{\"a\":1}\n", R"({"a":1})"},
        {"2", "2"},
        {R"("x")", R"("x")"},
        {"null", "null"},
        {R"({"n":100000000000000000000,"m":-9223372036854775809})",
         R"({"m":-9223372036854775809,"n":100000000000000000000})"},
        {R"(["\ud800"])", "<refused>"},
        {"{\"a\":" + std::string(50000, '[') + std::string(50000, ']') + ",\"legs\":[]}", "<refused>"},
    };
    for (const auto& [text, expected] : cases) {
        // The text is cut to 40 bytes because the deep case is over 100000 long.
        EXPECT_EQ(canon(text), expected) << testing::PrintToString(text.substr(0, 40));
    }
}

TEST(CanonicalJson, AsciiLineForm)
{
    JsonValue object = JsonValue::object();
    object.add("v", JsonValue::integer(1));
    // The emoji lies beyond U+FFFF and so becomes a surrogate pair. U+007F is escaped here,
    // although canonical() leaves it raw.
    object.add("text", JsonValue::string("\xC3\xA9\xF0\x9F\x98\x80\x7f\"\n"));
    object.add("none", JsonValue::null());
    object.add("list", JsonValue::array({JsonValue::boolean(true), JsonValue::integer(2)}));
    EXPECT_EQ(dump_ascii(object),
              QByteArray(R"({"v": 1, "text": "\u00e9\ud83d\ude00\u007f\"\n", "none": null, "list": [true, 2]})"));
}

}  // namespace
}  // namespace qv::identity::test
