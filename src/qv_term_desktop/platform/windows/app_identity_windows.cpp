#include "qv_term_desktop/platform/app_identity.h"
#include "qv_term_desktop/platform/windows/win_text.h"

#include <windows.h>

namespace qv::platform {

bool set_app_user_model_id(const std::string& id)
{
    // Looked up at run time: shell32 has the call from Windows 7 on.
    using SetId = HRESULT(WINAPI*)(PCWSTR);
    const HMODULE shell = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shell == nullptr) {
        return false;
    }
    const auto set = reinterpret_cast<SetId>(
        reinterpret_cast<void*>(::GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")));
    const bool ok = set != nullptr && SUCCEEDED(set(win::widen(id).c_str()));
    // shell32 stays loaded: the shell reads the id from the process for as long as it runs.
    return ok;
}

}  // namespace qv::platform
