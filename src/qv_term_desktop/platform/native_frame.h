#pragma once

#include <cstdint>

// The native side of frameless top-level windows. A window is named by its native handle as an
// integer (what QWidget::winId() gives), so this interface needs no GUI toolkit types.
namespace qv::platform {

// Whether this system has the native frame calls below at all. Callers ask first, so that a
// window's native handle is not created early where it would serve nothing.
bool native_frame_calls();

// Gives a frameless window the system's resizable-frame style, so that the window manager
// treats it as resizable (snapping, edge resize). True when the style is present afterwards;
// false where the system has no such style or a native call fails.
bool add_resizable_frame(std::uintptr_t window);

// Starts the system's own move loop for the window as if its caption had been pressed; returns
// once the button is released. False where the system offers no such loop or a native call
// fails: the caller then asks the toolkit for a system move.
bool begin_caption_drag(std::uintptr_t window);

}  // namespace qv::platform
