#pragma once

// The signed signer registry as the core service delivers it; checking the signature and
// reading the manifest are the signing flows' work.

#include "qv_term_desktop/wire/model.h"

#include <QString>

namespace qv::contracts {

struct SignerRegistryView {
    QString manifest;
    QString signature;  // hexadecimal
    static const wire::Schema<SignerRegistryView>& schema();
};

}  // namespace qv::contracts
