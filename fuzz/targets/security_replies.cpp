// The security service's replies: the summary, the journal of events, the signed-in sessions
// and the change and two-factor answers.

#include "fuzz_target.h"
#include "wire_readers.h"

#include "qv_term_desktop/runtime/account/security_records.h"

QV_FUZZ_TARGET(security_replies)
{
    namespace s = qv::account;
    qv::fuzz::read_picked(input, [](unsigned char pick, std::string_view json) {
        switch (pick % 6) {
        case 0:
            qv::fuzz::read_and_write<s::EventsPage>(json);
            break;
        case 1:
            qv::fuzz::read_and_write<s::SessionList>(json);
            break;
        case 2:
            qv::fuzz::read_and_write<s::SecuritySummary>(json);
            break;
        case 3:
            qv::fuzz::read_and_write<s::Challenge>(json);
            break;
        case 4:
            qv::fuzz::read_and_write<s::EmailChange>(json);
            break;
        default:
            qv::fuzz::read_and_write<s::TotpSetup>(json);
            break;
        }
    });
}
