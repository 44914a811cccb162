#pragma once

// Tables of received records: a valid base record, one change per row, and what the model
// must make of it (accepted, or refused at a path with a rule).

#include "qv_term_desktop/wire/model.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::contracts::test {

using wire::Json;

// The value at a dotted path ("legs.1.symbol"); numeric segments index lists.
inline Json& at_path(Json& root, std::string_view path)
{
    Json* node = &root;
    while (!path.empty()) {
        const auto dot = path.find('.');
        const std::string segment(path.substr(0, dot));
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        if (node->is_array()) {
            node = &(*node)[std::stoul(segment)];
        } else {
            node = &(*node)[segment];
        }
    }
    return *node;
}

using Change = std::function<void(Json&)>;

inline Change set(std::string path, Json value)
{
    return [path = std::move(path), value = std::move(value)](Json& j) { at_path(j, path) = value; };
}

inline Change drop(std::string path)
{
    return [path = std::move(path)](Json& j) {
        const auto dot = path.rfind('.');
        Json& parent = dot == std::string::npos ? j : at_path(j, std::string_view(path).substr(0, dot));
        parent.erase(dot == std::string::npos ? path : path.substr(dot + 1));
    };
}

struct Row {
    const char* label;
    Change change;
    std::string path;  // where the refusal is reported; empty with an empty rule: accepted
    std::string rule;  // empty: the record is accepted
};

// The failure that `f` throws, if any.
template <class F>
std::optional<wire::ValidationError> refusal(F&& f)
{
    try {
        f();
    } catch (const wire::ValidationError& e) {
        return e;
    }
    return std::nullopt;
}

// Checks one case's outcome: accepted when `rule` is empty, else refused at `path` by `rule`.
// `shown` is the value in the message when it was wrongly accepted.
inline void expect_outcome(const std::optional<wire::ValidationError>& error, const char* label, std::string_view path,
                           std::string_view rule, const std::string& shown = {})
{
    if (rule.empty()) {
        EXPECT_FALSE(error) << label << ": refused: " << (error ? error->what() : "");
    } else if (!error) {
        ADD_FAILURE() << label << ": accepted " << shown;
    } else {
        EXPECT_EQ(error->path(), path) << label << ": " << error->what();
        EXPECT_EQ(error->rule(), rule) << label << ": " << error->what();
    }
}

template <class M>
void check_rows(const Json& base, std::initializer_list<Row> rows)
{
    for (const auto& row : rows) {
        Json record = base;
        row.change(record);
        const std::string text = record.dump();
        expect_outcome(refusal([&] { wire::parse<M>(std::string_view(text)); }), row.label, row.path, row.rule, text);
    }
}

}  // namespace qv::contracts::test
