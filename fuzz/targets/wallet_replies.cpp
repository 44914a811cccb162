// The wallet's replies: the commission balance, the top-up options and invoices, and the
// refusal reader, which always gives a text to show.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/account/wallet_client.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"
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

QV_FUZZ_TARGET(wallet_replies)
{
    if (input.empty()) {
        return;
    }
    const std::string_view json = input.substr(1);
    namespace w = qv::wallet;
    try {
        switch (static_cast<unsigned char>(input.front()) % 5) {
        case 0:
            read_and_write<w::CommissionBalance>(json);
            break;
        case 1:
            read_and_write<w::TopupOptions>(json);
            break;
        case 2:
            read_and_write<w::TopupInvoiceAnswer>(json);
            break;
        case 3:
            read_and_write<w::CreatedTopupAnswer>(json);
            break;
        default: {
            qv::net::HttpReply reply;
            reply.status = 400 + static_cast<unsigned char>(input.front()) % 200;
            reply.body = QByteArray(json.data(), qsizetype(json.size()));
            const qv::api::ApiError error = w::wallet_refusal(reply);
            qv::fuzz::check(!error.detail().isEmpty(), "a refusal without a text");
            qv::fuzz::check(error.detail().size() <= 100000, "a refusal text out of proportion");
            break;
        }
        }
    } catch (const qv::wire::ValidationError&) {
        // refused: the expected outcome for most inputs
    }
}
