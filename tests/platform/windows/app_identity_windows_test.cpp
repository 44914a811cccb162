/*
 * Sets the application id of the running process and, where shell32.dll exports the reading call,
 * compares what the system gives back.
 */
#include "qv_term_desktop/platform/app_identity.h"

#include <windows.h>

#include <combaseapi.h>

#include <gtest/gtest.h>

namespace {

TEST(WindowsAppIdentity, SetsTheProcessId)
{
    ASSERT_TRUE(qv::platform::set_app_user_model_id("Quenvale.Velthorn.Terminal"));
    // Read back where the system offers the reading call.
    using GetId = HRESULT(WINAPI*)(PWSTR*);
    const HMODULE shell = ::LoadLibraryW(L"shell32.dll");
    const auto get = reinterpret_cast<GetId>(
        reinterpret_cast<void*>(::GetProcAddress(shell, "GetCurrentProcessExplicitAppUserModelID")));
    PWSTR id = nullptr;
    // A system without the call skips the comparison. The returned text belongs to the caller,
    // hence CoTaskMemFree.
    if (get != nullptr && SUCCEEDED(get(&id)) && id != nullptr) {
        EXPECT_STREQ(id, L"Quenvale.Velthorn.Terminal");
        ::CoTaskMemFree(id);
    }
}

}  // namespace
