#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace qv::platform::win {

// Walks an x64 stack from a register context with the unwind data of the loaded modules
// (every function with a frame has some; a leaf function has none and returns through the
// address on top of its stack). Takes no locks of ours and allocates nothing, so it serves the
// fault record as well. Stack words are read with ReadProcessMemory, so a broken stack pointer
// ends the walk instead of faulting. Writes at most `capacity` addresses, innermost first (the
// first is the context's own instruction), and returns how many.
std::size_t walk_stack(const CONTEXT& start, std::uintptr_t* out, std::size_t capacity);

// The module that holds `address` and the address's offset into it; false when no module does.
// `path` receives the module's path in UTF-8, NUL-terminated (empty when it does not fit).
// Allocation-free like walk_stack.
bool module_of(std::uintptr_t address, char* path, std::size_t path_bytes, std::uintptr_t& offset);

}  // namespace qv::platform::win
