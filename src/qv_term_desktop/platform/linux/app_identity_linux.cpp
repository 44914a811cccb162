#include "qv_term_desktop/platform/app_identity.h"

namespace qv::platform {

// The Linux desktop groups windows by the application's desktop file name, which the toolkit sets.
bool set_app_user_model_id(const std::string&)
{
    return false;
}

}  // namespace qv::platform
