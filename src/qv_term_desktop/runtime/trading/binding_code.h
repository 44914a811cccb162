#pragma once

// Pair codes: the short text that names the two legs of a spread pair, copied from a screener
// card and pasted into the binding form. The terminal only reads them; it never makes one.

#include "qv_term_contracts/strategy.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace qv::trading {

// One leg named by a pair code.
struct CodeLeg {
    QString exchange;  // lower case
    contracts::MarketType market = contracts::MarketType::perp;
    QString symbol;                 // upper case
    std::optional<QString> settle;  // the settle currency of a perpetual, upper case

    friend bool operator==(const CodeLeg&, const CodeLeg&) = default;
};

// The two legs of a pair code: a mixed pair always has its spot leg as the MIN leg.
struct BindingCode {
    CodeLeg max_leg;
    CodeLeg min_leg;

    friend bool operator==(const BindingCode&, const BindingCode&) = default;
};

// A code that cannot be used; text() is the message shown next to the code field.
class BindingCodeError : public std::invalid_argument {
public:
    explicit BindingCodeError(const QString& text);
    const QString& text() const noexcept { return text_; }

private:
    QString text_;
};

// Decodes and checks a pasted code ("QV1." or "QV2." followed by base64url of seven
// "|"-separated fields, the last a check over the others). Throws BindingCodeError.
BindingCode decode_binding_code(const QString& text);

}  // namespace qv::trading
