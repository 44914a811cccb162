#pragma once

#include "qv_term_desktop/runtime/identity/instant.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QList>
#include <QString>

#include <optional>

// Mandates: the user's signed permission for a binding, signed over its canonical bytes.
namespace qv::identity {

inline constexpr int MANDATE_VERSION = 1;

struct MandateLeg {
    QString key;  // key reference of the connection that trades the leg
    QString exchange;
    QString market;  // "perp" or "spot"
    QString symbol;
    std::optional<wire::Decimal> max_position_base;
    std::optional<wire::Decimal> max_leverage;

    JsonValue to_json() const;
};

struct SignedMandate {
    QString mandate;  // the canonical text
    QString sig;      // base64 of the 64-byte device signature
};

// Trailing zeros removed (28 significant digits, halves to even), plain positional, "-0" as "0":
// 1.50 -> "1.5", 1E+2 -> "100", 0.000 -> "0".
QString number(const wire::Decimal& value);

// {v, binding, version, issued_at, device, legs}; value errors for a naive instant or a
// version below 1.
JsonValue build(const QString& binding_id, long long version, const QString& device_b64, const QList<MandateLeg>& legs,
                const Instant& issued_at);

}  // namespace qv::identity
