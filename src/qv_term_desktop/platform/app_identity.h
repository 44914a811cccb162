#pragma once

#include <string>

namespace qv::platform {

// Names the running process for the system shell, so that an unpackaged run groups its windows
// and taskbar entry under the program's own id rather than under the executable's path.
// Windows sets the process's explicit application user model id; other systems have no such
// id. True when the id was set; false where the system has none or refused (callers ignore it).
bool set_app_user_model_id(const std::string& id);

}  // namespace qv::platform
