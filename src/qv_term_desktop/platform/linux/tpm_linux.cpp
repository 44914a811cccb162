#include "qv_term_desktop/platform/tpm.h"

// No TPM back-end on Linux yet: the TPM is reported absent and every key call fails as such.
namespace qv::platform {
namespace {

[[noreturn]] void absent()
{
    throw TpmFailure("no TPM in this build", TPM_NOT_PRESENT);
}

}  // namespace

bool tpm_available()
{
    return false;
}

std::vector<std::uint8_t> tpm_create(const std::string&, const std::string&)
{
    absent();
}

std::vector<std::vector<std::uint8_t>> tpm_sign(const std::string&, const std::string&,
                                                const std::vector<std::vector<std::uint8_t>>&)
{
    absent();
}

void tpm_change_pin(const std::string&, const std::string&, const std::string&)
{
    absent();
}

bool tpm_delete(const std::string&)
{
    return false;
}

}  // namespace qv::platform
