/*
 * Turns a register context into a list of code addresses, and an address into a module path and
 * offset. The walk steps from callee to caller on its own copy of the registers, using unwind data
 * where a function has it and the word at the stack pointer where it has none. Both functions work
 * in caller-supplied or stack buffers.
 */
#include "qv_term_desktop/platform/windows/stack_walk.h"

namespace qv::platform::win {

std::size_t walk_stack(const CONTEXT& start, std::uintptr_t* out, std::size_t capacity)
{
    CONTEXT context = start;
    std::size_t count = 0;
    while (count < capacity && context.Rip != 0) {
        // Stored before the unwind step, so a step that fails still leaves this frame in the
        // result.
        out[count++] = static_cast<std::uintptr_t>(context.Rip);
        DWORD64 image_base = 0;
        const PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        const DWORD64 stack_before = context.Rsp;
        if (function == nullptr) {
            DWORD64 return_address = 0;
            SIZE_T read = 0;
            if (context.Rsp == 0 || (context.Rsp & 7) != 0 ||
                !::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(context.Rsp), &return_address,
                                     sizeof return_address, &read) ||
                read != sizeof return_address) {
                break;
            }
            // Does what a return instruction does: with Rsp at 0x1000, the word there becomes Rip
            // and Rsp moves to 0x1008.
            context.Rip = return_address;
            context.Rsp += 8;
        } else {
            PVOID handler_data = nullptr;
            DWORD64 establisher = 0;
            ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                               &establisher, nullptr);
        }
        // Each frame lies above the one it called; anything else is a damaged stack.
        if (context.Rsp <= stack_before) {
            break;
        }
    }
    return count;
}

bool module_of(std::uintptr_t address, char* path, std::size_t path_bytes, std::uintptr_t& offset)
{
    HMODULE module = nullptr;
    if (path_bytes == 0 ||
        !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(address), &module)) {
        return false;
    }
    wchar_t wide[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(module, wide, MAX_PATH);
    // With an explicit length the conversion writes no NUL, so one byte of the buffer is held back
    // for it.
    const int bytes = n == 0 ? 0
                             : ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), path,
                                                     static_cast<int>(path_bytes - 1), nullptr, nullptr);
    path[bytes > 0 ? bytes : 0] = '\0';
    offset = address - reinterpret_cast<std::uintptr_t>(module);
    return true;
}

}  // namespace qv::platform::win
