/*
 * Fixes the what() text at construction from path and message; prefixed() builds its copy through
 * the same constructor, so path and text stay in step.
 */
#include "qv_term_desktop/wire/validation_error.h"

namespace qv::wire {
namespace {

std::string describe(const std::string& path, const std::string& message)
{
    return path.empty() ? message : path + ": " + message;
}

}  // namespace

// The base is initialised before the members, so describe() reads path and message before they are
// moved from.
ValidationError::ValidationError(std::string path, std::string rule, std::string message,
                                 std::map<std::string, std::string> params)
    : std::invalid_argument(describe(path, message)),
      path_(std::move(path)),
      rule_(std::move(rule)),
      message_(std::move(message)),
      params_(std::move(params))
{}

ValidationError ValidationError::prefixed(std::string_view segment) const
{
    std::string path(segment);
    if (!path_.empty()) {
        path += '.';
        path += path_;
    }
    return ValidationError(std::move(path), rule_, message_, params_);
}

}  // namespace qv::wire
