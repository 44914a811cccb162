#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::wire {

// A value that does not fit its model: received JSON that is refused, or an input built with a
// value that breaks a constraint. `path` names the field ("legs.1.symbol", empty for the whole
// record), `rule` the broken rule as a short code ("missing", "type", "enum", "min_length", "gt",
// ...), `params` the rule's values ("limit" → "1"); what() reads "legs.1.symbol: <message>".
class ValidationError : public std::invalid_argument {
public:
    ValidationError(std::string path, std::string rule, std::string message,
                    std::map<std::string, std::string> params = {});

    const std::string& path() const noexcept { return path_; }
    const std::string& rule() const noexcept { return rule_; }
    const std::string& message() const noexcept { return message_; }
    const std::map<std::string, std::string>& params() const noexcept { return params_; }

    // The same failure seen one level up: "symbol" inside item 1 of "legs" becomes
    // "legs.1.symbol".
    ValidationError prefixed(std::string_view segment) const;

private:
    std::string path_;
    std::string rule_;
    std::string message_;
    std::map<std::string, std::string> params_;
};

}  // namespace qv::wire
