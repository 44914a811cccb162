#include "qv_term_contracts/errors.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qv::contracts {

namespace {

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string double_text(double value)
{
    // The shortest text that reads back as the same number.
    char buffer[32];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) {
            break;
        }
    }
    return buffer;
}

// The text of one item of a sequence parameter.
std::string item_text(const ParamScalar& value)
{
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return "None"; }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return double_text(v); }
        std::string operator()(const QString& v) const { return utf8(v); }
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
        wire::Json operator()(const QString& v) const { return utf8(v); }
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
{
}

CodedNotFound::CodedNotFound(QString code, const std::string& detail, RefusalParams params)
    : std::out_of_range(detail), Coded{std::move(code), std::move(params)}
{
}

wire::Json wire(const RefusalParams& params)
{
    wire::Json out = wire::Json::object();
    for (const auto& [name, value] : params) {
        out[utf8(name)] = wire_value(value);
    }
    return out;
}

}  // namespace qv::contracts
