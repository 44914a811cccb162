#include "qv_term_desktop/platform/native_frame.h"

#include <windows.h>

// A frameless top-level window keeps the system's move, resize and snap behaviour through the
// thick-frame style and the system's own caption move loop.
namespace qv::platform {
namespace {

constexpr UINT STYLE_APPLY_FLAGS = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
static_assert(STYLE_APPLY_FLAGS == 0x37);

HWND handle_of(std::uintptr_t window)
{
    const auto handle = reinterpret_cast<HWND>(window);
    return window != 0 && ::IsWindow(handle) ? handle : nullptr;
}

}  // namespace

bool native_frame_calls()
{
    return true;
}

bool add_resizable_frame(std::uintptr_t window)
{
    const HWND handle = handle_of(window);
    if (handle == nullptr) {
        return false;
    }
    // A style of 0 is a valid answer; only the last error tells it from a failure.
    ::SetLastError(ERROR_SUCCESS);
    const auto style = static_cast<std::uint32_t>(::GetWindowLongW(handle, GWL_STYLE));
    if (style == 0 && ::GetLastError() != ERROR_SUCCESS) {
        return false;
    }
    if ((style & WS_THICKFRAME) != 0) {
        return true;
    }
    ::SetLastError(ERROR_SUCCESS);
    const LONG previous = ::SetWindowLongW(handle, GWL_STYLE, static_cast<LONG>(style | WS_THICKFRAME));
    if (previous == 0 && ::GetLastError() != ERROR_SUCCESS) {
        return false;
    }
    return ::SetWindowPos(handle, nullptr, 0, 0, 0, 0, STYLE_APPLY_FLAGS) != 0;
}

bool begin_caption_drag(std::uintptr_t window)
{
    const HWND handle = handle_of(window);
    if (handle == nullptr) {
        return false;
    }
    if (!::ReleaseCapture()) {
        return false;
    }
    ::SendMessageW(handle, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return true;
}

}  // namespace qv::platform
