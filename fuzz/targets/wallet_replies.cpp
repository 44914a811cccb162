// The wallet's replies: the commission balance, the top-up options and invoices, and the
// refusal reader, which always gives a text to show.

#include "fuzz_target.h"
#include "refusal_check.h"
#include "wire_readers.h"

#include "qv_term_desktop/runtime/account/wallet_client.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"

QV_FUZZ_TARGET(wallet_replies)
{
    namespace w = qv::account;
    qv::fuzz::read_picked(input, [](unsigned char pick, std::string_view json) {
        switch (pick % 5) {
        case 0:
            qv::fuzz::read_and_write<w::CommissionBalance>(json);
            break;
        case 1:
            qv::fuzz::read_and_write<w::TopupOptions>(json);
            break;
        case 2:
            qv::fuzz::read_and_write<w::TopupInvoiceAnswer>(json);
            break;
        case 3:
            qv::fuzz::read_and_write<w::CreatedTopupAnswer>(json);
            break;
        default:
            qv::fuzz::check_refusal(pick, json, &w::wallet_refusal);
            break;
        }
    });
}
