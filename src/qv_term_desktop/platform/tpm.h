#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The computer's TPM as a store of named P-256 signing keys whose use is authorised by a PIN.
// Windows reaches it through the platform's key storage provider, which keeps the keys. On Linux
// the TPM (the kernel's resource manager, /dev/tpmrm0) holds a child key under the standard
// storage primary and the key's wrapped form lives in an owner-only file per name in the key
// folder; without a usable TPM none is available and device keys are software keys.
namespace qv::platform {

// A failed TPM call with the system's status as an unsigned 32-bit number.
class TpmFailure : public std::runtime_error {
public:
    TpmFailure(const std::string& what, std::uint32_t status) : std::runtime_error(what), status(status) {}
    std::uint32_t status;
};

// No key of that name.
inline constexpr std::uint32_t TPM_NO_KEY = 0x80090016u;
// A key of that name exists already.
inline constexpr std::uint32_t TPM_KEY_EXISTS = 0x8009000Fu;
// No TPM on this computer or in this build.
inline constexpr std::uint32_t TPM_NOT_PRESENT = 0x80090030u;
// The TPM refuses every authorisation for a while after too many wrong PINs (its protection
// against guessing); other statuses of the TPM itself are 0x80280000 plus its response code.
inline constexpr std::uint32_t TPM_LOCKED_OUT = 0x80280921u;

// Where keys are kept on a system whose back-end keeps them as files (Linux: `key_folder`, the
// secrets folder) and which TPM is used: `tcti` empty for the system's own, else a TPM2 TCTI
// configuration such as "swtpm:host=127.0.0.1,port=2321". Until it is called no TPM is
// available there. Windows keeps keys in the provider and ignores both.
void set_tpm_store(const std::string& key_folder, const std::string& tcti = {});

// Whether the TPM can be used at all. Never throws.
bool tpm_available();
// Makes a persisted key under `name`; returns its 65-byte uncompressed public point.
std::vector<std::uint8_t> tpm_create(const std::string& name, const std::string& pin);
// One 64-byte signature (r then s) per 32-byte digest, in order, with one authorisation.
std::vector<std::vector<std::uint8_t>> tpm_sign(const std::string& name, const std::string& pin,
                                                const std::vector<std::vector<std::uint8_t>>& digests);
void tpm_change_pin(const std::string& name, const std::string& old_pin, const std::string& new_pin);
// True when a key was deleted, false when none had that name.
bool tpm_delete(const std::string& name);

}  // namespace qv::platform
