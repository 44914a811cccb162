#include "qv_term_desktop/platform/native_frame.h"

// On Linux the window manager owns the frame: a frameless window is moved and resized through
// the toolkit's system move and resize (which hand the drag to the compositor or the X window
// manager), so neither native call exists here.
//
// The Windows backend sits beside this file behind _WIN32: add_resizable_frame checks the handle
// with IsWindow, reads GWL_STYLE (-16) with GetWindowLongW as an unsigned 32-bit value, returns
// true when WS_THICKFRAME (0x40000) is set, else writes the style with that bit added
// (SetWindowLongW) and applies it with SetWindowPos(handle, nullptr, 0, 0, 0, 0, 0x37: no size,
// no move, no z-order, no activation, frame changed); begin_caption_drag checks the handle with
// IsWindow, calls ReleaseCapture and sends WM_NCLBUTTONDOWN (0xA1) with HTCAPTION (2) and a zero
// position through SendMessageW. Any failing call makes either function return false.
namespace qv::platform {

bool native_frame_calls()
{
    return false;
}

bool add_resizable_frame(std::uintptr_t)
{
    return false;
}

bool begin_caption_drag(std::uintptr_t)
{
    return false;
}

}  // namespace qv::platform
