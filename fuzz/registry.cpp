/*
 * Static registrations append to one list, created by whichever asks for it first.
 */
#include "fuzz_target.h"

namespace qv::fuzz {

std::vector<Target>& targets()
{
    static std::vector<Target> all;
    return all;
}

Registration::Registration(const char* name, TargetFunction run)
{
    targets().push_back(Target{name, run});
}

}  // namespace qv::fuzz
