#pragma once

#include <windows.h>

#include <ncrypt.h>

// The NCrypt entry points that the TPM key store uses, as one table: the system's, loaded from
// ncrypt.dll once, or one that a test puts in its place (wine has no platform crypto provider).
namespace qv::platform::win {

struct NcryptCalls {
    decltype(&::NCryptOpenStorageProvider) open_storage_provider;
    decltype(&::NCryptOpenKey) open_key;
    decltype(&::NCryptCreatePersistedKey) create_persisted_key;
    decltype(&::NCryptSetProperty) set_property;
    decltype(&::NCryptFinalizeKey) finalize_key;
    decltype(&::NCryptExportKey) export_key;
    decltype(&::NCryptSignHash) sign_hash;
    decltype(&::NCryptDeleteKey) delete_key;
    decltype(&::NCryptFreeObject) free_object;
};

// The system's table; null when ncrypt.dll or one of its entries cannot be loaded.
const NcryptCalls* system_ncrypt();

// Makes the TPM calls of this process go through `calls` (null: the system's again). For tests;
// not to be switched while a TPM call runs.
void use_ncrypt_calls(const NcryptCalls* calls);

}  // namespace qv::platform::win
