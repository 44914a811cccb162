// The screener's replies: the leg instruments, the funding history and the refusal reader,
// which always gives a text to show.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"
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

QV_FUZZ_TARGET(screener_replies)
{
    if (input.empty()) {
        return;
    }
    const std::string_view json = input.substr(1);
    try {
        switch (static_cast<unsigned char>(input.front()) % 3) {
        case 0:
            read_and_write<qv::screener::LegsAnswer>(json);
            break;
        case 1:
            read_and_write<qv::screener::HistoryResult>(json);
            break;
        default: {
            qv::net::HttpReply reply;
            reply.status = 400 + static_cast<unsigned char>(input.front()) % 200;
            reply.body = QByteArray(json.data(), qsizetype(json.size()));
            const qv::screener::ScreenerApiError error = qv::screener::screener_refusal(reply);
            qv::fuzz::check(!error.detail().isEmpty(), "a refusal without a text");
            qv::fuzz::check(error.detail().size() <= 100000, "a refusal text out of proportion");
            break;
        }
        }
    } catch (const qv::wire::ValidationError&) {
        // refused: the expected outcome for most inputs
    }
}
