/*
 * Checks capturing the stack of another thread or of the caller, turning addresses into functions,
 * files and lines, and naming threads. Capturing gives bare addresses and resolving them is a
 * separate step, so a thread may be long gone when its stack is resolved. The functions that serve
 * as known places are kept out of line, which gives them frames whose names the tests can look
 * for.
 */
#include "qv_term_desktop/platform/thread_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace qv::platform;

std::atomic<bool> keep_spinning{true};
// Zero means that the spinner has not started yet, and the test waits until it changes.
std::atomic<ThreadId> spinner_id{0};

[[gnu::noinline]] void spin_in_a_known_place()
{
    // Published from inside the function, so whoever sees the id knows that the thread has arrived
    // here.
    spinner_id = current_thread_id();
    while (keep_spinning.load()) {
        // Emits no instruction, but the compiler has to keep it and assume that memory has
        // changed.
        asm volatile("" ::: "memory");
    }
}

std::string joined(const std::vector<StackFrame>& frames)
{
    std::string text;
    for (const auto& frame : frames) {
        text += frame.function + " " + frame.file + ":" + std::to_string(frame.line) + "\n";
    }
    return text;
}

TEST(ThreadStack, CapturesAnotherRunningThreadWithFileLineAndFunction)
{
    keep_spinning = true;
    std::thread spinner(spin_in_a_known_place);
    while (spinner_id.load() == 0) {
        std::this_thread::yield();
    }
    const auto addresses = capture_stack(spinner_id.load(), 14);
    // The thread is stopped and joined before the first assertion: a failing ASSERT leaves the
    // test, and destroying a joinable thread would end the whole program.
    keep_spinning = false;
    spinner.join();
    ASSERT_FALSE(addresses.empty());
    const auto frames = resolve_stack(addresses, true);
    ASSERT_FALSE(frames.empty());
    // The interrupted code itself comes first.
    EXPECT_NE(frames.front().function.find("spin_in_a_known_place"), std::string::npos) << joined(frames);
    EXPECT_NE(frames.front().file.find("thread_stack_test.cpp"), std::string::npos) << joined(frames);
    EXPECT_GT(frames.front().line, 0);
}

TEST(ThreadStack, AThreadThatIsGoneGivesNothingQuickly)
{
    ThreadId gone = 0;
    // Joined at once, so the id belongs to a thread that has already ended.
    std::thread([&] { gone = current_thread_id(); }).join();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(capture_stack(gone, 14, 100).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

[[gnu::noinline]] std::vector<std::uintptr_t> own_stack_here()
{
    return current_stack(8);
}

TEST(ThreadStack, TheCallingThreadsOwnStackStartsAtItsCaller)
{
    const auto frames = resolve_stack(own_stack_here());
    ASSERT_FALSE(frames.empty());
    // The first frame is the function that called current_stack, not current_stack itself.
    EXPECT_NE(frames.front().function.find("own_stack_here"), std::string::npos) << joined(frames);
    EXPECT_EQ(capture_stack(current_thread_id(), 8).empty(), false);
}

// A body of its own, so that the linker cannot fold it into own_stack_here.
[[gnu::noinline]] std::vector<std::uintptr_t> other_stack_here()
{
    // The depth of 7 instead of 8 is what makes the two bodies differ.
    return current_stack(7);
}

// Places already resolved are kept, so a batch, a repeat and a single call must agree, and each
// stack keeps its own innermost function.
TEST(ThreadStack, ABatchAndRepeatsResolveEachStackToItsOwnPlace)
{
    const auto first = own_stack_here();
    const auto second = other_stack_here();
    const auto batch = resolve_stacks({first, second});
    ASSERT_EQ(batch.size(), 2u);
    ASSERT_FALSE(batch[0].empty());
    ASSERT_FALSE(batch[1].empty());
    EXPECT_NE(batch[0].front().function.find("own_stack_here"), std::string::npos) << joined(batch[0]);
    EXPECT_NE(batch[1].front().function.find("other_stack_here"), std::string::npos) << joined(batch[1]);
    // Repeated in the reverse order of the batch, so the result must not depend on which stack was
    // resolved first.
    EXPECT_EQ(joined(resolve_stack(second)), joined(batch[1]));
    EXPECT_EQ(joined(resolve_stack(first)), joined(batch[0]));
    // An empty stack keeps its place in the result as an empty entry.
    EXPECT_TRUE(resolve_stacks(std::vector<std::vector<std::uintptr_t>>(1)).front().empty());
}

TEST(ThreadStack, NamesTheCallingThread)
{
    std::string seen;
    // Done in a thread of its own, so the test runner's thread keeps its name.
    std::thread([&] {
        set_current_thread_name("loop-watch-with-a-long-name");
        seen = current_thread_name();
    }).join();
    // Linux holds 16 bytes for a thread name including the terminating zero, so the 27 characters
    // are cut to the first 15.
    EXPECT_EQ(seen, "loop-watch-with");
}

}  // namespace
