// The tree readers and the wire reader hold a document to one set of rules: it ends where its
// bytes end, it has no byte-order mark, integers are never rounded, and hostile nesting is refused.

#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::wire::test {
namespace {

using namespace std::string_literals;

// A record with one member of any JSON value.
struct Free {
    Json v;
    static const Schema<Free>& schema();
};

const Schema<Free>& Free::schema()
{
    static const Schema<Free> s("Free", field("v", &Free::v, REQUIRED));
    return s;
}

std::string nested(int levels)
{
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}

// A case: the text, and the refusal's rule or none when it is read.
struct Case {
    std::string text;
    std::optional<std::string> refused;
};

// The rule a refusal of `read` gives, or none when it reads.
template <class Read>
std::optional<std::string> refusal_of(Read read)
{
    try {
        read();
        return std::nullopt;
    } catch (const ValidationError& e) {
        return e.rule();
    }
}

const std::string BOM = "\xEF\xBB\xBF";

TEST(TreeReader, OneValueThatEndsWithItsBytes)
{
    const std::vector<Case> cases = {
        {R"({"a":1})", std::nullopt},
        {" \t\r\n{\"a\":1} \n", std::nullopt},
        {"{\"a\":1}\0{\"b\":"s, "json"},
        {"{\"a\":1}\0"s, "json"},
        {"123\0"s, "json"},
        {"[\"a\0b\"]"s, "json"},
        {R"({"a":1} x)", "json"},
        {R"({"a":1}{})", "json"},
        {BOM + R"({"a":1})", "json"},
        {R"({"a":"\ud800"})", "json"},
        {R"(["\udc00x"])", "json"},
        {R"(["\ud83d\ude00"])", std::nullopt},
        {"2", std::nullopt},
        {R"("x")", std::nullopt},
        {"null", std::nullopt},
        {"", "json"},
        {R"({"n":100000000000000000000})", "json_integer"},
        {R"({"n":18446744073709551616})", "json_integer"},
        {R"({"n":-9223372036854775809})", "json_integer"},
        {R"([18446744073709551615, -9223372036854775808, 1e20, 100000000000000000000.5])", std::nullopt},
        {R"({"100000000000000000000":"100000000000000000000"})", std::nullopt},
        {R"([1e400])", "json"},
        {nested(256), std::nullopt},
        {nested(257), "json_depth"},
        {R"({"a":)" + nested(50000) + R"(,"legs":[]})", "json_depth"},
    };
    for (const auto& [text, refused] : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(text.substr(0, 80)));
        EXPECT_EQ(refusal_of([&] { bounded_tree_or_throw(text); }), refused);
        TreeRefusal why;
        const Json tree = bounded_tree(text, &why);
        EXPECT_EQ(tree.is_discarded(), refused.has_value());
        if (refused) {
            EXPECT_EQ(why.rule, *refused);
        }
    }
}

TEST(TreeReader, IntegersWithin64BitsStayExact)
{
    const Json tree = bounded_tree_or_throw(R"([18446744073709551615, -9223372036854775808, 12])");
    EXPECT_EQ(tree.dump(), "[18446744073709551615,-9223372036854775808,12]");
}

TEST(TreeReader, RefusalsNeverQuoteTheText)
{
    for (const std::string& text : {R"({"secret":"hunter2" x})"s, "{\"secret\":\"hunter2\"}\0"s}) {
        TreeRefusal why;
        EXPECT_TRUE(bounded_tree(text, &why).is_discarded());
        EXPECT_EQ(why.message.find("hunter2"), std::string::npos) << why.message;
    }
}

// A member typed as any JSON value takes its own text through the tree reader's rules.
TEST(WireReader, MemberOfAnyValue)
{
    const std::vector<Case> cases = {
        {R"({"v":1})", std::nullopt},
        {R"({"v":{"a":[1,"x",null]}})", std::nullopt},
        {"{\"v\":1\0xyz}"s, "json"},
        {"{\"v\":\"a\"\0}"s, "json"},
        {"{\"v\":1}\0"s, "json"},
        {R"({"v":1} x)", "json"},
        {BOM + R"({"v":1})", "json"},
        {R"({"v":"\ud800"})", "json"},
        {R"({"v":100000000000000000000})", "json_integer"},
        {R"({"v":[100000000000000000000]})", "json_integer"},
        {R"({"v":18446744073709551615})", std::nullopt},
        {R"({"v":)" + nested(256) + "}", std::nullopt},
        {R"({"v":)" + nested(50000) + "}", "json_depth"},
    };
    for (const auto& [text, refused] : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(text.substr(0, 80)));
        EXPECT_EQ(refusal_of([&] { parse<Free>(text); }), refused);
    }
    EXPECT_EQ(parse<Free>(std::string(R"({"v":18446744073709551615})")).v.dump(), "18446744073709551615");
}

// A document that is one scalar is well-formed JSON of the wrong shape; one that is no JSON at
// all stays malformed.
TEST(WireReader, LoneScalarsAreTheWrongShape)
{
    const std::vector<Case> cases = {
        {"2", "type"},      {" \"x\" \n", "type"}, {"null", "type"},     {"true", "type"},
        {"-1.5e3", "type"}, {"2 x", "json"},       {"123\0"s, "json"},   {"\"a\tb\"", "json"},
        {"01", "json"},     {BOM + "2", "json"},   {"\"\xff\"", "json"},
    };
    for (const auto& [text, refused] : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(text));
        EXPECT_EQ(refusal_of([&] { parse<Free>(text); }), refused);
        EXPECT_EQ(refusal_of([&] { parse<Json>(text); }), refused);
    }
}

}  // namespace
}  // namespace qv::wire::test
