#include "qv_term_desktop/platform/tpm.h"

namespace qv::platform {

// The platform crypto provider keeps the keys itself.
void set_tpm_store(const std::string&, const std::string&)
{}

}  // namespace qv::platform
