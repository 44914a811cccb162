// The security service's replies: the summary, the journal of events, the signed-in sessions
// and the change and two-factor answers.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"

namespace {

template <class T>
void read_and_write(std::string_view json)
{
    const T value = qv::wire::parse<T>(json);
    (void)qv::wire::to_json(value).dump();
}

}  // namespace

QV_FUZZ_TARGET(security_replies)
{
    if (input.empty()) {
        return;
    }
    const std::string_view json = input.substr(1);
    namespace s = qv::account_security;
    try {
        switch (static_cast<unsigned char>(input.front()) % 6) {
        case 0:
            read_and_write<s::EventsPage>(json);
            break;
        case 1:
            read_and_write<s::SessionList>(json);
            break;
        case 2:
            read_and_write<s::SecuritySummary>(json);
            break;
        case 3:
            read_and_write<s::Challenge>(json);
            break;
        case 4:
            read_and_write<s::EmailChange>(json);
            break;
        default:
            read_and_write<s::TotpSetup>(json);
            break;
        }
    } catch (const qv::wire::ValidationError&) {
        // refused: the expected outcome for most inputs
    }
}
