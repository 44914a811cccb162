/*
 * Keeps a JSON number as its raw token, never as a double, so long ids lose no digits and "1.50"
 * stays "1.50".
 */
#include "qv_term_desktop/runtime/account/number_text.h"

#include "qv_term_desktop/wire/decimal.h"

#include <string_view>

namespace qv::account {

void read_number_text(wire::od::value& v, NumberText& out)
{
    if (wire::kind_of(v) != wire::od::json_type::number) {
        out = NumberText(wire::read_text(v));
        return;
    }
    // The raw token can carry the whitespace that follows it, which must go before the decimal
    // check.
    std::string_view token = v.raw_json_token();
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t')) {
        token.remove_suffix(1);
    }
    if (!wire::Decimal::parse(token)) {
        wire::fail("number", "should be a number");
    }
    out = NumberText(QString::fromUtf8(token.data(), qsizetype(token.size())));
}

}  // namespace qv::account
