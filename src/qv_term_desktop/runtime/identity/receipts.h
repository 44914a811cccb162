#pragma once

#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"
#include "qv_term_desktop/runtime/identity/registry.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Signed receipts of the service's signers: {"receipt": {...}, "sig": base64 of r‖s over the
// SHA-256 of the canonical bytes of "receipt"}. Reading never throws for bad input: anything
// malformed, unsigned, wrongly signed or foreign reads as null.
namespace qv::identity {

// Receipts larger than this are not read.
inline constexpr qsizetype RECEIPT_LIMIT = 65536;

struct ReceiptKeys {
    std::shared_ptr<const Registry> registry;  // null: none held
    QList<SignerKey> embedded;

    // Null signer: the embedded keys; otherwise the registry entry's receipt key, or none.
    QList<SignerKey> of(const std::optional<QString>& signer) const;
};

// The `receipt` object when a key (the one named by its "kid", when it names one) verifies it.
// Results are cached by (receipt text, key), so sign states can be recomputed on every frame.
std::optional<JsonValue> verify(const std::optional<QString>& text, const QList<SignerKey>& keys);

// The number of legs the signer accepted for this binding and mandate version, or null.
std::optional<long long> accepted_legs(const std::optional<QString>& text, const QString& binding_id,
                                       std::optional<long long> version, const QList<SignerKey>& keys);

// Empties the verification cache (tests, benchmarks).
void clear_receipt_cache();

}  // namespace qv::identity
