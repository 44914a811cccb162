#pragma once

// One fuzz target per parser of outside input. A target takes any bytes and must neither crash,
// hang nor break the property it checks; refusals of the input are the expected outcome. The
// same targets run under libFuzzer (scripts/fuzz) and replay their stored corpus in the normal
// test run (tests/fuzz), so every input that once broke a parser stays a test.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::fuzz {

using TargetFunction = void (*)(std::string_view input);

struct Target {
    const char* name;
    TargetFunction run;
};

// Every target linked into this program, in no particular order.
std::vector<Target>& targets();

struct Registration {
    Registration(const char* name, TargetFunction run);
};

// A property a target checks does not hold for the input.
class PropertyBroken : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline void check(bool holds, const std::string& what)
{
    if (!holds) {
        throw PropertyBroken(what);
    }
}

}  // namespace qv::fuzz

#define QV_FUZZ_TARGET(name)                                                                                           \
    static void qv_fuzz_target_##name(std::string_view input);                                                         \
    static const ::qv::fuzz::Registration qv_fuzz_registration_##name(#name, &qv_fuzz_target_##name);                  \
    static void qv_fuzz_target_##name(std::string_view input)
