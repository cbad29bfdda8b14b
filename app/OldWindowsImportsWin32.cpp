// The 32-bit desktop program starts on Windows 98 SE, ME and 2000 as well as on later systems, so it may import only
// functions all of them export (checked by tools/winapi/check-imports). Our own code looks newer functions up at
// run time; the toolchain's runtime (the POSIX threads library and the start-up code) imports a few newer ones
// itself. For those, this file defines the import slots the runtime calls through (__imp__Name@N): the linker then
// takes these instead of the system's, and each slot leads to a stand-in that calls the system's function where
// the system has it (looked up once) and otherwise does what the runtime can live with.
#include <windows.h>

namespace {

// The function `name` of KERNEL32, or null where this Windows lacks it.
FARPROC Kernel32Function(const char* name) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 != nullptr ? GetProcAddress(kernel32, name) : nullptr;
}

// A KERNEL32 function looked up on first use (constant-initialized: usable before any constructor has run). A race
// between two first calls only looks it up twice.
template <class TFunction>
struct TLateBound {
    const char* Name;
    TFunction Function = nullptr;
    bool Looked = false;

    TFunction Get() {
        if (!Looked) {
            Function = reinterpret_cast<TFunction>(reinterpret_cast<void*>(Kernel32Function(Name)));
            Looked = true;
        }
        return Function;
    }
};

using TGetTickCount64 = ULONGLONG(WINAPI*)();
// Vista and later. Elsewhere the 32-bit count widened by counting its wraps (every 49.7 days): the runtime uses it
// for time-outs, which a rare race at a wrap can only lengthen.
ULONGLONG WINAPI GetTickCount64Standin() {
    static TLateBound<TGetTickCount64> late{"GetTickCount64"};
    const TGetTickCount64 found = late.Get();
    if (found != nullptr)
        return found();
    static DWORD last = 0, wraps = 0;
    const DWORD now = GetTickCount();
    if (now < last)
        ++wraps;
    last = now;
    return static_cast<ULONGLONG>(wraps) << 32 | now;
}

using TAddVectoredExceptionHandler = PVOID(WINAPI*)(ULONG, PVOID);
using TRemoveVectoredExceptionHandler = ULONG(WINAPI*)(PVOID);
// XP and later; the runtime adds a handler only to name a thread for a debugger. Elsewhere no handler is added.
PVOID WINAPI AddVectoredExceptionHandlerStandin(ULONG first, PVOID handler) {
    static TLateBound<TAddVectoredExceptionHandler> late{"AddVectoredExceptionHandler"};
    const TAddVectoredExceptionHandler found = late.Get();
    return found != nullptr ? found(first, handler) : nullptr;
}
ULONG WINAPI RemoveVectoredExceptionHandlerStandin(PVOID handle) {
    static TLateBound<TRemoveVectoredExceptionHandler> late{"RemoveVectoredExceptionHandler"};
    const TRemoveVectoredExceptionHandler found = late.Get();
    return found != nullptr && handle != nullptr ? found(handle) : 0;
}

using TTryEnterCriticalSection = BOOL(WINAPI*)(LPCRITICAL_SECTION);
// The NT family only. On Windows 9x the section is entered, waiting if it must: the caller then holds it as if the
// try had succeeded (the desktop program walks a drive on one thread there).
BOOL WINAPI TryEnterCriticalSectionStandin(LPCRITICAL_SECTION section) {
    static TLateBound<TTryEnterCriticalSection> late{"TryEnterCriticalSection"};
    const TTryEnterCriticalSection found = late.Get();
    if (found != nullptr)
        return found(section);
    EnterCriticalSection(section);
    return TRUE;
}

using TGetHandleInformation = BOOL(WINAPI*)(HANDLE, LPDWORD);
// The NT family only; the runtime asks whether a thread handle is valid. Elsewhere: valid, no flags.
BOOL WINAPI GetHandleInformationStandin(HANDLE handle, LPDWORD flags) {
    static TLateBound<TGetHandleInformation> late{"GetHandleInformation"};
    const TGetHandleInformation found = late.Get();
    if (found != nullptr)
        return found(handle, flags);
    if (flags != nullptr)
        *flags = 0;
    return TRUE;
}

using TGetProcessAffinityMask = BOOL(WINAPI*)(HANDLE, PDWORD_PTR, PDWORD_PTR);
using TSetProcessAffinityMask = BOOL(WINAPI*)(HANDLE, DWORD_PTR);
// The NT family only. Elsewhere one processor, which cannot be changed.
BOOL WINAPI GetProcessAffinityMaskStandin(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask) {
    static TLateBound<TGetProcessAffinityMask> late{"GetProcessAffinityMask"};
    const TGetProcessAffinityMask found = late.Get();
    if (found != nullptr)
        return found(process, processMask, systemMask);
    *processMask = *systemMask = 1;
    return TRUE;
}
BOOL WINAPI SetProcessAffinityMaskStandin(HANDLE process, DWORD_PTR mask) {
    static TLateBound<TSetProcessAffinityMask> late{"SetProcessAffinityMask"};
    const TSetProcessAffinityMask found = late.Get();
    if (found != nullptr)
        return found(process, mask);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

using TGetModuleHandleW = HMODULE(WINAPI*)(LPCWSTR);
using TLoadLibraryW = HMODULE(WINAPI*)(LPCWSTR);
// The start-up code asks for the shared GCC runtime by a wide name (and uses its own copy when there is none).
// Windows 9x has no wide module functions that work: there, none is found.
HMODULE WINAPI GetModuleHandleWStandin(LPCWSTR name) {
    static TLateBound<TGetModuleHandleW> late{"GetModuleHandleW"};
    const TGetModuleHandleW found = late.Get();
    if (found != nullptr && (GetVersion() & 0x80000000) == 0)
        return found(name);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}
HMODULE WINAPI LoadLibraryWStandin(LPCWSTR name) {
    static TLateBound<TLoadLibraryW> late{"LoadLibraryW"};
    const TLoadLibraryW found = late.Get();
    if (found != nullptr && (GetVersion() & 0x80000000) == 0)
        return found(name);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}

} // namespace

// The import slots, by the names the 32-bit runtime calls through (stdcall: the size of the arguments after '@').
extern "C" {
void* importGetTickCount64 __asm__("__imp__GetTickCount64@0") = reinterpret_cast<void*>(GetTickCount64Standin);
void* importAddVectoredExceptionHandler __asm__("__imp__AddVectoredExceptionHandler@8") =
    reinterpret_cast<void*>(AddVectoredExceptionHandlerStandin);
void* importRemoveVectoredExceptionHandler __asm__("__imp__RemoveVectoredExceptionHandler@4") =
    reinterpret_cast<void*>(RemoveVectoredExceptionHandlerStandin);
void* importTryEnterCriticalSection __asm__("__imp__TryEnterCriticalSection@4") =
    reinterpret_cast<void*>(TryEnterCriticalSectionStandin);
void* importGetHandleInformation __asm__("__imp__GetHandleInformation@8") =
    reinterpret_cast<void*>(GetHandleInformationStandin);
void* importGetProcessAffinityMask __asm__("__imp__GetProcessAffinityMask@12") =
    reinterpret_cast<void*>(GetProcessAffinityMaskStandin);
void* importSetProcessAffinityMask __asm__("__imp__SetProcessAffinityMask@8") =
    reinterpret_cast<void*>(SetProcessAffinityMaskStandin);
void* importGetModuleHandleW __asm__("__imp__GetModuleHandleW@4") = reinterpret_cast<void*>(GetModuleHandleWStandin);
void* importLoadLibraryW __asm__("__imp__LoadLibraryW@4") = reinterpret_cast<void*>(LoadLibraryWStandin);
}
