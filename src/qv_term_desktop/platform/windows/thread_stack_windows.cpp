/*
 * Captures the stacks of this or another thread as raw addresses, later turns them into
 * module-and-offset frames, and reads and sets the current thread's name. Another thread is
 * suspended, its registers are walked into a fixed array, and it is resumed before the result is
 * built; the calling thread goes through the system's own back-trace call instead. Capturing and
 * resolving are separate steps, so the string work happens outside the suspension.
 */
#include "qv_term_desktop/platform/thread_stack.h"
#include "qv_term_desktop/platform/windows/stack_walk.h"
#include "qv_term_desktop/platform/windows/win_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace qv::platform {
namespace {

constexpr std::size_t CAPTURE_CAPACITY = 256;
// A UTF-16 unit takes at most three bytes in UTF-8, so 260 units and the NUL need 781 bytes.
constexpr std::size_t PATH_BYTES = 3 * MAX_PATH + 1;

// Thread names came with Windows 10 (1607): looked up at run time, absent before.
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// F must match the export's real signature, as the cast checks nothing. A missing export gives
// null, which callers test before the call.
template <class F>
F kernel_call(const char* name)
{
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(kernel, name))) : nullptr;
}

class ThreadHandle {
public:
    explicit ThreadHandle(HANDLE handle) : handle_(handle) {}
    ~ThreadHandle()
    {
        if (handle_ != nullptr) {
            ::CloseHandle(handle_);
        }
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// One capture at a time: two threads capturing each other could otherwise each suspend the other,
// and neither would be left to resume.
std::mutex capture_guard;

}  // namespace

ThreadId current_thread_id()
{
    return ::GetCurrentThreadId();
}

std::string current_thread_name()
{
    // Looked up on the first call only; a null result is kept as well.
    static const auto get = kernel_call<GetDescription>("GetThreadDescription");
    PWSTR name = nullptr;
    if (get == nullptr || FAILED(get(::GetCurrentThread(), &name)) || name == nullptr) {
        return {};
    }
    std::string text = win::narrow(std::wstring(name));
    ::LocalFree(name);
    return text;
}

void set_current_thread_name(const std::string& name)
{
    static const auto set = kernel_call<SetDescription>("SetThreadDescription");
    if (set != nullptr) {
        set(::GetCurrentThread(), win::widen(name).c_str());
    }
}

// The thread is suspended for the walk, so no time-out is needed: the walk takes no lock the
// thread could hold, and the thread runs on as soon as its registers have been read.
std::vector<std::uintptr_t> capture_stack(ThreadId thread, std::size_t max_frames, int)
{
    if (thread == current_thread_id()) {
        // The skip of 1 leaves out this function; current_stack adds one more for itself.
        return current_stack(max_frames, 1);
    }
    const std::lock_guard guard(capture_guard);
    const ThreadHandle handle(::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                           static_cast<DWORD>(thread)));
    if (handle.get() == nullptr || ::SuspendThread(handle.get()) == static_cast<DWORD>(-1)) {
        return {};
    }
    CONTEXT context{};
    // Unwinding needs the integer registers as well as Rip and Rsp, since callers' saved values
    // are restored through them.
    context.ContextFlags = CONTEXT_FULL;
    // A fixed array, because the suspended thread may hold the heap lock: allocating before
    // ResumeThread could then wait forever. The returned vector is built only after the thread
    // runs again.
    std::uintptr_t frames[CAPTURE_CAPACITY];
    std::size_t count = 0;
    if (::GetThreadContext(handle.get(), &context)) {
        count = win::walk_stack(context, frames, std::min(max_frames, CAPTURE_CAPACITY));
    }
    ::ResumeThread(handle.get());
    return {frames, frames + count};
}

std::vector<std::uintptr_t> current_stack(std::size_t max_frames, std::size_t skip)
{
    // Older systems take at most 62 frames, skipped ones included.
    const std::size_t skipped = std::min<std::size_t>(skip + 1, 62);
    // With skip 1, two frames are skipped and at most 60 remain; a skip of 61 or more leaves none,
    // and the result is empty.
    std::vector<void*> frames(std::min<std::size_t>(max_frames, 62 - skipped));
    if (frames.empty()) {
        return {};
    }
    const USHORT n = ::RtlCaptureStackBackTrace(static_cast<DWORD>(skipped), static_cast<DWORD>(frames.size()),
                                                frames.data(), nullptr);
    std::vector<std::uintptr_t> out;
    out.reserve(n);
    for (USHORT i = 0; i < n; ++i) {
        out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    }
    return out;
}

// Without a reader of the compiler's debug information here, a frame names its module and the
// offset into it ("C:\...\qv-term.exe+0x1a2b"), which the build's own tools turn into a line.
std::vector<StackFrame> resolve_stack(const std::vector<std::uintptr_t>& addresses, bool)
{
    std::vector<StackFrame> frames;
    frames.reserve(addresses.size());
    for (const std::uintptr_t address : addresses) {
        StackFrame frame;
        frame.address = address;
        char path[PATH_BYTES];
        std::uintptr_t offset = 0;
        if (win::module_of(address, path, sizeof path, offset)) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "+0x%llx", static_cast<unsigned long long>(offset));
            frame.file = std::string(path) + hex;
        }
        // An address outside every module is kept with its file unset, so the result matches the
        // input index for index.
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<std::vector<StackFrame>> resolve_stacks(const std::vector<std::vector<std::uintptr_t>>& stacks,
                                                    bool first_is_exact)
{
    std::vector<std::vector<StackFrame>> out;
    out.reserve(stacks.size());
    for (const auto& addresses : stacks) {
        out.push_back(resolve_stack(addresses, first_is_exact));
    }
    return out;
}

}  // namespace qv::platform
