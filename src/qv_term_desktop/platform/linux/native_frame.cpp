#include "qv_term_desktop/platform/native_frame.h"

// On Linux the window manager owns the frame: a frameless window is moved and resized through
// the toolkit's system move and resize (which hand the drag to the compositor or the X window
// manager), so neither native call exists here (the Windows back-end is in windows/).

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
