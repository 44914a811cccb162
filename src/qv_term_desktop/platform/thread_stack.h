#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform {

// The operating system's id of a thread (on Linux the kernel's thread id).
using ThreadId = std::uint64_t;

ThreadId current_thread_id();
// The calling thread's name as the system knows it; empty when it has none.
std::string current_thread_name();
// Names the calling thread for the system's tools and for the crash log (at most 15 bytes kept).
void set_current_thread_name(const std::string& name);

// The return addresses of another thread's stack, innermost first, at most `max_frames`, taken
// while that thread goes on running (it is interrupted for a few microseconds to record them).
// Empty when the thread does not answer within `timeout_ms` or does not exist. One capture runs
// at a time; concurrent callers wait their turn.
std::vector<std::uintptr_t> capture_stack(ThreadId thread, std::size_t max_frames, int timeout_ms = 200);

// The calling thread's own return addresses, innermost first, without this function's frame
// and the `skip` frames above it.
std::vector<std::uintptr_t> current_stack(std::size_t max_frames, std::size_t skip = 0);

// A compiler-mangled name (a symbol or a type's name()) in its readable form; the name itself
// when it does not demangle, empty for none.
std::string demangle(const char* name);

// One resolved frame: what the debug information (or, lacking it, the symbol table) says about
// an address. Unknown parts stay empty / 0.
struct StackFrame {
    std::uintptr_t address = 0;
    std::string file;
    int line = 0;
    std::string function;  // demangled
};

// Resolves addresses, innermost first as given. An inlined call yields one frame per inlined
// function, innermost first. `first_is_exact`: the first address is the interrupted instruction
// itself rather than a return address (matters for the line it maps to).
// Reading the debug information may cost far more memory than the program itself, so where
// that is so it is read outside the process (in a short-lived child that answers and ends) and
// each call pays the reading again: resolve many stacks in one call.
std::vector<StackFrame> resolve_stack(const std::vector<std::uintptr_t>& addresses, bool first_is_exact = false);
// resolve_stack for each of `stacks` at once, in their order.
std::vector<std::vector<StackFrame>> resolve_stacks(const std::vector<std::vector<std::uintptr_t>>& stacks,
                                                    bool first_is_exact = false);

}  // namespace qv::platform
