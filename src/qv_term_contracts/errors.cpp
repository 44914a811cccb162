#include "qv_term_contracts/errors.h"

#include "qv_term_desktop/wire/codec.h"

#include <algorithm>
#include <charconv>

namespace qv::contracts {

namespace {

using wire::qstring_utf8;

std::string double_text(double value)
{
    // The shortest %g-style text that reads back as the same number. to_chars and from_chars,
    // unlike printf and strtod, ignore the process locale, which Qt sets from the environment:
    // under a Russian locale printf would write "0,5".
    char buffer[32];
    char* end = buffer;
    for (int precision = 1; precision <= 17; ++precision) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision).ptr;
        double back = 0;
        std::from_chars(buffer, end, back);
        if (back == value) {
            break;
        }
    }
    return std::string(buffer, end);
}

// The text of one item of a sequence parameter.
std::string item_text(const ParamScalar& value)
{
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return "None"; }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return double_text(v); }
        std::string operator()(const QString& v) const { return qstring_utf8(v); }
        std::string operator()(const wire::Decimal& v) const { return v.to_sci_string(); }
    };
    return std::visit(Visitor{}, value);
}

wire::Json wire_value(const ParamValue& value)
{
    struct Visitor {
        wire::Json operator()(std::nullptr_t) const { return nullptr; }
        wire::Json operator()(bool v) const { return v; }
        wire::Json operator()(std::int64_t v) const { return v; }
        wire::Json operator()(double v) const { return v; }
        wire::Json operator()(const QString& v) const { return qstring_utf8(v); }
        wire::Json operator()(const wire::Decimal& v) const { return v.to_sci_string(); }
        wire::Json operator()(const ParamList& items) const
        {
            std::vector<std::string> texts;
            texts.reserve(items.size());
            for (const auto& item : items) {
                texts.push_back(item_text(item));
            }
            // Byte order of UTF-8 is code-point order.
            std::sort(texts.begin(), texts.end());
            return texts;
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace

bool is_refusal_code(std::string_view code) noexcept
{
    return std::find(REFUSAL_CODES.begin(), REFUSAL_CODES.end(), code) != REFUSAL_CODES.end();
}

CodedError::CodedError(QString code, const std::string& detail, RefusalParams params)
    : std::invalid_argument(detail), Coded{std::move(code), std::move(params)}
{}

CodedNotFound::CodedNotFound(QString code, const std::string& detail, RefusalParams params)
    : std::out_of_range(detail), Coded{std::move(code), std::move(params)}
{}

wire::Json wire(const RefusalParams& params)
{
    wire::Json out = wire::Json::object();
    for (const auto& [name, value] : params) {
        out[qstring_utf8(name)] = wire_value(value);
    }
    return out;
}

}  // namespace qv::contracts
