// The screener's replies: the leg instruments, the funding history and the refusal reader,
// which always gives a text to show.

#include "fuzz_target.h"
#include "refusal_check.h"
#include "wire_readers.h"

#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"

QV_FUZZ_TARGET(screener_replies)
{
    qv::fuzz::read_picked(input, [](unsigned char pick, std::string_view json) {
        switch (pick % 3) {
        case 0:
            qv::fuzz::read_and_write<qv::screener::LegsAnswer>(json);
            break;
        case 1:
            qv::fuzz::read_and_write<qv::screener::HistoryResult>(json);
            break;
        default:
            qv::fuzz::check_refusal(pick, json, &qv::screener::screener_refusal);
            break;
        }
    });
}
