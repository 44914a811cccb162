// The account service's replies: every answer record and the refusal reader take any bytes
// and either read them or refuse them; a refusal always has a text to show.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/net/net.h"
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

QV_FUZZ_TARGET(account_replies)
{
    if (input.empty()) {
        return;
    }
    const std::string_view json = input.substr(1);
    namespace p = qv::payments;
    try {
        switch (static_cast<unsigned char>(input.front()) % 12) {
        case 0:
            read_and_write<p::AccountMeta>(json);
            break;
        case 1:
            read_and_write<p::InvoiceAnswer>(json);
            break;
        case 2:
            read_and_write<p::CreatedInvoiceAnswer>(json);
            break;
        case 3:
            read_and_write<p::RecipientCheck>(json);
            break;
        case 4:
            read_and_write<p::GiftsResult>(json);
            break;
        case 5:
            read_and_write<p::PromoResult>(json);
            break;
        case 6:
            read_and_write<p::CancelResult>(json);
            break;
        case 7:
            read_and_write<p::BalancePayment>(json);
            break;
        case 8:
            read_and_write<p::ReferralInfo>(json);
            break;
        case 9:
            read_and_write<p::WithdrawalCreated>(json);
            break;
        case 10:
            read_and_write<p::TransferDone>(json);
            break;
        default: {
            qv::net::HttpReply reply;
            reply.status = 400 + static_cast<unsigned char>(input.front()) % 200;
            reply.body = QByteArray(json.data(), qsizetype(json.size()));
            const p::AccountApiError error = p::account_refusal(reply);
            qv::fuzz::check(!error.detail().isEmpty(), "a refusal without a text");
            qv::fuzz::check(error.detail().size() <= 100000, "a refusal text out of proportion");
            break;
        }
        }
    } catch (const qv::wire::ValidationError&) {
        // refused: the expected outcome for most inputs
    }
}
