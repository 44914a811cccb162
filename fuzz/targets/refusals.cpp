// Refused replies: any status and body give an error with a text to show; the payload, its
// code and its params are read without recursing past the depth limit.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/api/errors.h"

QV_FUZZ_TARGET(refusals)
{
    if (input.size() < 2) {
        return;
    }
    const int status = 400 + (static_cast<unsigned char>(input[0]) % 200);
    const QByteArray body(input.data() + 1, qsizetype(input.size() - 1));
    const qv::api::ApiError error = qv::api::refused_error(status, body, "GET", QStringLiteral("/fuzz"));
    qv::fuzz::check(error.status() == status, "the status was lost");
    (void)error.code();
    (void)error.params().dump();
    (void)error.payload().dump();
}
