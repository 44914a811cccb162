/*
 * Checks thread naming, stack capture, frame resolution and demangling on live threads. The
 * capture test starts a thread that publishes its id in `spinner_id` and then loops in spin_here()
 * until `stop` is set, which gives a known address for its innermost frame. The other tests need
 * no shared state.
 */
#include "qv_term_desktop/platform/thread_stack.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<bool> stop{false};
std::atomic<qv::platform::ThreadId> spinner_id{0};

[[gnu::noinline]] void spin_here()
{
    while (!stop.load()) {
        // The fence makes no call, so the innermost frame stays in spin_here(); a yield here could
        // put another function on top and break the address check.
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
}

[[gnu::noinline]] std::uintptr_t address_in_spin()
{
    return reinterpret_cast<std::uintptr_t>(&spin_here);
}

TEST(WindowsThreadStack, NamesTheCallingThread)
{
    std::string name;
    std::thread([&] {
        qv::platform::set_current_thread_name("tls-warm-up");
        name = qv::platform::current_thread_name();
    }).join();
    // Systems before Windows 10 have no thread names at all.
    if (!name.empty()) {
        EXPECT_EQ(name, "tls-warm-up");
    }
}

TEST(WindowsThreadStack, CapturesAnotherThreadWhileItRuns)
{
    stop = false;
    std::thread spinner([] {
        spinner_id = qv::platform::current_thread_id();
        spin_here();
    });
    // Zero means that the spinner has not published its id yet.
    while (spinner_id.load() == 0) {
        std::this_thread::yield();
    }
    const auto stack = qv::platform::capture_stack(spinner_id.load(), 64);
    // Stop and join come before the first ASSERT: returning early with a joinable std::thread
    // would end the process through std::terminate.
    stop = true;
    spinner.join();
    ASSERT_FALSE(stack.empty());
    // The innermost frame is in the spinning function (within a few hundred bytes of its start).
    const std::uintptr_t start = address_in_spin();
    EXPECT_GE(stack.front(), start);
    EXPECT_LT(stack.front(), start + 256);
    EXPECT_LE(stack.size(), 64u);
    const auto frames = qv::platform::resolve_stack(stack, true);
    ASSERT_EQ(frames.size(), stack.size());
    EXPECT_NE(frames.front().file.find("test_platform_windows.exe+0x"), std::string::npos) << frames.front().file;
}

TEST(WindowsThreadStack, AThreadThatDoesNotExistGivesNoStack)
{
    EXPECT_TRUE(qv::platform::capture_stack(0xFFFFFFF0u, 16).empty());
}

TEST(WindowsThreadStack, OwnStackAndDemangling)
{
    const auto own = qv::platform::current_stack(8);
    EXPECT_FALSE(own.empty());
    EXPECT_LE(own.size(), 8u);
    EXPECT_EQ(qv::platform::demangle("_ZN2qv8platform8demangleEPKc"), "qv::platform::demangle(char const*)");
    EXPECT_EQ(qv::platform::demangle("not mangled"), "not mangled");
    EXPECT_EQ(qv::platform::demangle(nullptr), "");
}

}  // namespace
