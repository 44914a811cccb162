#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The files of the Linux TPM key store: one owner-only file per key name in the key folder,
// holding the TPM's marshalled public part and wrapped private part of the key. The file name
// is derived from a hash of the key name, so no name can reach outside the folder.
namespace qv::platform {

struct TpmKeyParts {
    std::vector<std::uint8_t> public_part;   // a marshalled TPM2B_PUBLIC
    std::vector<std::uint8_t> private_part;  // a marshalled TPM2B_PRIVATE
};

enum class TpmKeyRead { ok, missing, damaged, failed };
enum class TpmKeyWrite { ok, exists, failed };
enum class TpmKeyRemove { removed, missing, failed };

std::string tpm_key_file_path(const std::string& folder, const std::string& name);
bool tpm_key_file_exists(const std::string& folder, const std::string& name);
TpmKeyRead read_tpm_key_file(const std::string& folder, const std::string& name, TpmKeyParts& parts);
// Written whole to a temporary file (0600) that then takes the key's name atomically: with
// `replace` over the old file, which leaves no copy of it behind; without, only when the name
// is free (exists otherwise). The folder is made owner-only when it is created.
TpmKeyWrite write_tpm_key_file(const std::string& folder, const std::string& name, const TpmKeyParts& parts,
                               bool replace);
TpmKeyRemove remove_tpm_key_file(const std::string& folder, const std::string& name);

}  // namespace qv::platform
