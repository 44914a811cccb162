// Decimal text: what parses prints back to the same value, and arithmetic on it stays exact
// and bounded.

#include "fuzz_target.h"

#include "qv_term_desktop/wire/decimal.h"

#include <QString>

using qv::wire::Decimal;
using qv::wire::Rounding;

QV_FUZZ_TARGET(decimal)
{
    const auto value = Decimal::parse(input);
    // The same text through the UTF-16 reader must agree.
    const QString wide = QString::fromUtf8(input.data(), qsizetype(input.size()));
    if (wide.toUtf8() == QByteArray(input.data(), qsizetype(input.size()))) {
        const auto again = Decimal::parse(QStringView(wide));
        qv::fuzz::check(value.has_value() == again.has_value(), "the two readers disagree on acceptance");
        if (value) {
            qv::fuzz::check(*value == *again, "the two readers disagree on the value");
        }
    }
    if (!value) {
        return;
    }
    const std::string text = value->to_sci_string();
    const auto back = Decimal::parse(text);
    qv::fuzz::check(back.has_value() && *back == *value && back->to_sci_string() == text,
                    "scientific text does not read back: " + text);
    qv::fuzz::check(value->hash() == value->normalize().hash(), "equal values hash apart");
    if (value->adjusted() > -1000 && value->adjusted() < 1000) {
        const auto plain = Decimal::parse(value->to_plain_string());
        qv::fuzz::check(plain.has_value() && *plain == *value, "plain text does not read back");
    }
    try {
        const Decimal sum = *value + *value;
        const Decimal product = *value * *value;
        (void)(sum - *value);
        (void)product.to_sci_string();
        if (!value->is_zero()) {
            (void)(Decimal(1) / *value);
            (void)value->remainder(Decimal(7));
        }
        (void)value->quantize(-8, Rounding::half_even);
        (void)value->round_to_digits(5, Rounding::down);
    } catch (const qv::wire::DecimalError&) {
        // out of range or not representable: refused, not a fault
    }
}
