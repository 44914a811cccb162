/*
 * Asks the X server's screen saver extension how long the user has been idle, in milliseconds. The
 * first query loads the libraries, resolves the functions and opens one display connection, and
 * the outcome is kept for the life of the process, whether it worked or not. Later queries share
 * that connection one at a time, and the caller gets no value when the set-up or the query failed.
 */
#include "qv_term_desktop/platform/idle_time.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

// The X11 libraries are opened at run time: a desktop without them (Wayland only, a server) then
// simply has no system idle time, and the program still starts.
namespace qv::platform {

namespace {

struct X11 {
    void* x11 = nullptr;
    void* xss = nullptr;
    Display* display = nullptr;
    decltype(&XDefaultRootWindow) root_window = nullptr;
    decltype(&XScreenSaverQueryExtension) query_extension = nullptr;
    decltype(&XScreenSaverAllocInfo) alloc_info = nullptr;
    decltype(&XScreenSaverQueryInfo) query_info = nullptr;
    decltype(&XFree) free = nullptr;
    // Set last, after the display has opened and the server has confirmed the extension. While it
    // is false, any of the pointers above may still be null.
    bool usable = false;
};

// F is deduced from the pointer passed in, so the cast always gives the type taken from the X11
// headers.
template <class F>
bool resolve(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

X11& x11()
{
    static X11 state;
    static std::once_flag once;
    std::call_once(once, [] {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            return;
        }
        state.x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        state.xss = dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!state.x11 || !state.xss) {
            return;
        }
        decltype(&XOpenDisplay) open_display = nullptr;
        if (!resolve(state.x11, "XOpenDisplay", open_display) ||
            !resolve(state.x11, "XDefaultRootWindow", state.root_window) || !resolve(state.x11, "XFree", state.free) ||
            !resolve(state.xss, "XScreenSaverQueryExtension", state.query_extension) ||
            !resolve(state.xss, "XScreenSaverAllocInfo", state.alloc_info) ||
            !resolve(state.xss, "XScreenSaverQueryInfo", state.query_info)) {
            return;
        }
        // A connection of our own: the toolkit's is not ours to use from here.
        state.display = open_display(name);
        int event_base = 0;
        int error_base = 0;
        state.usable = state.display != nullptr && state.query_extension(state.display, &event_base, &error_base);
    });
    return state;
}

}  // namespace

std::optional<std::uint64_t> system_idle_ms()
{
    static std::mutex lock;
    // Xlib does not by itself let threads share a connection, so the lock covers the whole
    // exchange.
    const std::lock_guard guard(lock);
    X11& state = x11();
    if (!state.usable) {
        return std::nullopt;
    }
    XScreenSaverInfo* info = state.alloc_info();
    if (info == nullptr) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> idle;
    // A zero result means the query failed: idle stays empty, and info is still freed below.
    if (state.query_info(state.display, state.root_window(state.display), info) != 0) {
        idle = info->idle;
    }
    state.free(info);
    return idle;
}

}  // namespace qv::platform
