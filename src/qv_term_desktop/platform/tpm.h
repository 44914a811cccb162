#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The computer's TPM as a store of named P-256 signing keys whose use is authorised by a PIN.
// Windows reaches it through the platform's key storage provider; this build's Linux back-end
// has no TPM support yet and reports none, so device keys are software keys there.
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
