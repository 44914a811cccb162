// Pasted binding codes: any text is either two checked legs or a refusal with a text.

#include "fuzz_target.h"

#include "qv_term_desktop/runtime/trading/binding_code.h"

QV_FUZZ_TARGET(binding_code)
{
    const QString text = QString::fromUtf8(input.data(), qsizetype(input.size()));
    try {
        const qv::trading::BindingCode code = qv::trading::decode_binding_code(text);
        qv::fuzz::check(!code.max_leg.symbol.isEmpty() && !code.min_leg.symbol.isEmpty(), "a leg without symbol");
        qv::fuzz::check(code.max_leg.exchange == code.max_leg.exchange.toLower(), "exchange not in lower case");
    } catch (const qv::trading::BindingCodeError& error) {
        qv::fuzz::check(!error.text().isEmpty(), "a refusal without text");
    }
}
