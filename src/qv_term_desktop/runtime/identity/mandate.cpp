/*
 * Builds the JSON tree of a mandate: build() checks the time and the version, then adds the header
 * members and an array with one object for each leg. Decimals go in as strings made by number(),
 * so equal values give equal text. Nothing is serialised or signed here.
 */
#include "qv_term_desktop/runtime/identity/mandate.h"

#include <stdexcept>

namespace qv::identity {
namespace {

JsonValue text(const QString& value)
{
    return JsonValue::string(value.toStdString());
}

// A limit that is not set stays in the leg as an explicit null, so each leg has the same six
// members.
JsonValue decimal_or_null(const std::optional<wire::Decimal>& value)
{
    return value ? text(number(*value)) : JsonValue::null();
}

}  // namespace

JsonValue MandateLeg::to_json() const
{
    JsonValue leg = JsonValue::object();
    leg.add("key", text(key));
    leg.add("exchange", text(exchange));
    leg.add("market", text(market));
    leg.add("symbol", text(symbol));
    leg.add("max_position_base", decimal_or_null(max_position_base));
    leg.add("max_leverage", decimal_or_null(max_leverage));
    return leg;
}

QString number(const wire::Decimal& value)
{
    const wire::Decimal reduced = value.round_to_digits(28, wire::Rounding::half_even).normalize();
    // Zero is returned separately, which drops the sign of "-0".
    if (reduced.is_zero()) {
        return QStringLiteral("0");
    }
    return QString::fromStdString(reduced.to_plain_string());
}

JsonValue build(const QString& binding_id, long long version, const QString& device_b64, const QList<MandateLeg>& legs,
                const Instant& issued_at)
{
    const QString at = iso_text(issued_at);  // refuses a naive instant
    if (version < 1) {
        throw std::invalid_argument("версия разрешения должна быть не меньше 1");
    }
    JsonValue items = JsonValue::array();
    for (const MandateLeg& leg : legs) {
        // Legs keep the caller's order. canonical() sorts members but not array items, so the same
        // legs in another order give other bytes to sign.
        items.push(leg.to_json());
    }
    JsonValue mandate = JsonValue::object();
    mandate.add("v", JsonValue::integer(MANDATE_VERSION));
    // Lower case makes ids that differ only in letter case give the same bytes.
    mandate.add("binding", text(binding_id.toLower()));
    mandate.add("version", JsonValue::integer(version));
    mandate.add("issued_at", text(at));
    mandate.add("device", text(device_b64));
    mandate.add("legs", std::move(items));
    return mandate;
}

}  // namespace qv::identity
