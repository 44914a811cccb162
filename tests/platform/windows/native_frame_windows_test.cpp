/*
 * Calls the native frame functions on a real but hidden Win32 window and checks the outcome
 * through its style bits and the messages its procedure receives. The tests build their own Window
 * and pass its handle on as an integer. A caption press lands in the file-level `seen`, which the
 * drag test clears before it calls in.
 */
#include "qv_term_desktop/platform/native_frame.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// What the test window's procedure saw of the caption press.
struct Seen {
    int presses = 0;
    WPARAM hit = 0;
    // Starts at -1 because 0 is what the drag test expects, so an unwritten field cannot pass for
    // a received one.
    LPARAM position = -1;
} seen;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCLBUTTONDOWN) {
        // Recorded and not passed on: the system's move loop would wait for a real mouse.
        ++seen.presses;
        seen.hit = wparam;
        seen.position = lparam;
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

class Window {
public:
    Window()
    {
        WNDCLASSW type{};
        type.lpfnWndProc = procedure;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.lpszClassName = L"qv-native-frame-test";
        ::RegisterClassW(&type);
        // A second Window registers the same class name again, which fails; the first registration
        // stays and serves here.
        handle = ::CreateWindowExW(0, type.lpszClassName, L"test", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                   type.hInstance, nullptr);
    }
    ~Window() { ::DestroyWindow(handle); }
    std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(handle); }
    HWND handle;
};

TEST(WindowsNativeFrame, AddsTheThickFrameToAFramelessWindowOnce)
{
    ASSERT_TRUE(qv::platform::native_frame_calls());
    Window window;
    ASSERT_NE(window.handle, nullptr);
    // The popup style has no thick frame yet, so finding the bit afterwards shows that the call
    // added it.
    ASSERT_EQ(::GetWindowLongW(window.handle, GWL_STYLE) & WS_THICKFRAME, 0);
    EXPECT_TRUE(qv::platform::add_resizable_frame(window.id()));
    const LONG style = ::GetWindowLongW(window.handle, GWL_STYLE);
    EXPECT_NE(style & WS_THICKFRAME, 0);
    EXPECT_NE(style & WS_POPUP, 0);  // the other bits stay
    EXPECT_TRUE(qv::platform::add_resizable_frame(window.id()));
    EXPECT_EQ(::GetWindowLongW(window.handle, GWL_STYLE), style);
}

TEST(WindowsNativeFrame, CaptionDragSendsACaptionPressWithZeroPosition)
{
    Window window;
    seen = {};
    EXPECT_TRUE(qv::platform::begin_caption_drag(window.id()));
    EXPECT_EQ(seen.presses, 1);
    EXPECT_EQ(seen.hit, WPARAM(HTCAPTION));
    EXPECT_EQ(seen.position, 0);
}

TEST(WindowsNativeFrame, HandlesThatAreNoWindowAreRefused)
{
    Window window;
    const std::uintptr_t gone = window.id();
    ::DestroyWindow(window.handle);
    // The destructor would otherwise destroy the same handle a second time.
    window.handle = nullptr;
    for (const std::uintptr_t handle : {std::uintptr_t(0), gone, std::uintptr_t(0x12345678)}) {
        EXPECT_FALSE(qv::platform::add_resizable_frame(handle));
        EXPECT_FALSE(qv::platform::begin_caption_drag(handle));
    }
}

}  // namespace
