// The account service's replies: every answer record and the refusal reader take any bytes
// and either read them or refuse them; a refusal always has a text to show.

#include "fuzz_target.h"
#include "refusal_check.h"
#include "wire_readers.h"

#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/account/account_records.h"

QV_FUZZ_TARGET(account_replies)
{
    namespace p = qv::account;
    qv::fuzz::read_picked(input, [](unsigned char pick, std::string_view json) {
        // The remainder chooses the reader: pick 25 gives 1, an InvoiceAnswer. Stored corpus
        // inputs depend on this mapping, so changing the divisor or reordering the cases would
        // send them to other readers than those they were kept for.
        switch (pick % 12) {
        case 0:
            qv::fuzz::read_and_write<p::AccountMeta>(json);
            break;
        case 1:
            qv::fuzz::read_and_write<p::InvoiceAnswer>(json);
            break;
        case 2:
            qv::fuzz::read_and_write<p::CreatedInvoiceAnswer>(json);
            break;
        case 3:
            qv::fuzz::read_and_write<p::RecipientCheck>(json);
            break;
        case 4:
            qv::fuzz::read_and_write<p::GiftsResult>(json);
            break;
        case 5:
            qv::fuzz::read_and_write<p::PromoResult>(json);
            break;
        case 6:
            qv::fuzz::read_and_write<p::CancelResult>(json);
            break;
        case 7:
            qv::fuzz::read_and_write<p::BalancePayment>(json);
            break;
        case 8:
            qv::fuzz::read_and_write<p::ReferralInfo>(json);
            break;
        case 9:
            qv::fuzz::read_and_write<p::WithdrawalCreated>(json);
            break;
        case 10:
            qv::fuzz::read_and_write<p::TransferDone>(json);
            break;
        default:
            // Only remainder 11 gets here, and the same byte also sets the status, 400 plus pick
            // modulo 200: pick 11 tests a 411 and pick 251 a 451. The error must carry a non-empty
            // text of at most 100000 whatever the body holds.
            qv::fuzz::check_refusal(pick, json, &p::account_refusal);
            break;
        }
    });
}
