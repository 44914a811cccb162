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

template <class M>
void check_rows(const Json& base, std::initializer_list<Row> rows)
{
    for (const auto& row : rows) {
        Json record = base;
        row.change(record);
        const std::string text = record.dump();
        const auto error = refusal([&] { wire::parse<M>(std::string_view(text)); });
        if (row.rule.empty()) {
            EXPECT_FALSE(error) << row.label << ": refused: " << (error ? error->what() : "");
        } else if (!error) {
            ADD_FAILURE() << row.label << ": accepted " << text;
        } else {
            EXPECT_EQ(error->path(), row.path) << row.label << ": " << error->what();
            EXPECT_EQ(error->rule(), row.rule) << row.label << ": " << error->what();
        }
    }
}

}  // namespace qv::contracts::test
