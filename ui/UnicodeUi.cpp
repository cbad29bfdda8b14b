/*
 * Wraps the USER32 and KERNEL32 calls the UI makes, so each goes to its W form in wide mode and to
 * its A form otherwise, with UTF-8 text converted to UTF-16 or to the ANSI code page. The W
 * functions are looked up by name once, in one static TWideFunctions. The mode is chosen on the
 * first call to Wide() unless SetWide chose it before. Window text, window procedures and
 * CallProcedure follow the window's own kind (IsUnicodeWindow); control creation, SendW and the
 * message loop calls follow the mode.
 */
#include "ui/UnicodeUi.h"

#include "engine/CharsetConverter.h"

#include <vector>

namespace {

// A USER32 function looked up once; null where this Windows lacks it.
template <typename TFunction> TFunction User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    // Null when the module isn't loaded or the name isn't exported, so a missing function shows as
    // a null member.
    return user32 ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

using TCreateWindowExW = HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                       LPVOID);
using TSendMessageW = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using TCallWindowProcW = LRESULT(WINAPI*)(WNDPROC, HWND, UINT, WPARAM, LPARAM);
using TIsWindowUnicode = BOOL(WINAPI*)(HWND);
#ifdef _WIN64
using TSetWindowLongW = LONG_PTR(WINAPI*)(HWND, int, LONG_PTR);
const char kSetWindowLongW[] = "SetWindowLongPtrW";
#else
using TSetWindowLongW = LONG(WINAPI*)(HWND, int, LONG);
// The 32-bit headers define SetWindowLongPtrW as SetWindowLongW, so that is the name exported
// there.
const char kSetWindowLongW[] = "SetWindowLongW";
#endif

using TGetMessageW = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT);
using TPeekMessageW = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT, UINT);
using TDispatchMessageW = LRESULT(WINAPI*)(const MSG*);
using TIsDialogMessageW = BOOL(WINAPI*)(HWND, LPMSG);
using TTranslateAcceleratorW = int(WINAPI*)(HWND, HACCEL, LPMSG);

struct TWideFunctions {
    TGetMessageW GetMessageW = User32Function<TGetMessageW>("GetMessageW");
    TPeekMessageW PeekMessageW = User32Function<TPeekMessageW>("PeekMessageW");
    TDispatchMessageW DispatchMessageW = User32Function<TDispatchMessageW>("DispatchMessageW");
    TIsDialogMessageW IsDialogMessageW = User32Function<TIsDialogMessageW>("IsDialogMessageW");
    TTranslateAcceleratorW TranslateAcceleratorW = User32Function<TTranslateAcceleratorW>("TranslateAcceleratorW");
    TCreateWindowExW CreateWindowExW = User32Function<TCreateWindowExW>("CreateWindowExW");
    TSendMessageW SendMessageW = User32Function<TSendMessageW>("SendMessageW");
    TCallWindowProcW CallWindowProcW = User32Function<TCallWindowProcW>("CallWindowProcW");
    TSetWindowLongW SetWindowLongW = User32Function<TSetWindowLongW>(kSetWindowLongW);
    TIsWindowUnicode IsWindowUnicode = User32Function<TIsWindowUnicode>("IsWindowUnicode");
    // All ten are needed; if any one is missing, wide mode is never chosen and every call takes
    // its A form.
    bool Complete() const {
        return CreateWindowExW && SendMessageW && CallWindowProcW && SetWindowLongW && IsWindowUnicode && GetMessageW &&
               PeekMessageW && DispatchMessageW && IsDialogMessageW && TranslateAcceleratorW;
    }
};

const TWideFunctions& Functions() {
    // A function-local static, so the lookups run once, on first use.
    static const TWideFunctions functions;
    return functions;
}

bool NtFamily() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // Presence alone is not enough: Windows 9x exports many W functions as stubs, so only the NT
    // platform id allows wide mode.
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Shared by every function here: 0 means the A forms, 1 means the W forms.
int WideMode = -1; // -1: not chosen yet

std::wstring WideFromCodePage(UINT codePage, std::string_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // Two passes: the first measures, the second fills. Text the code page can't convert gives
    // length 0 and an empty result.
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

} // namespace

bool TUnicodeUi::Wide() {
    if (WideMode < 0)
        WideMode = NtFamily() && Functions().Complete();
    return WideMode == 1;
}

void TUnicodeUi::SetWide(bool wide) {
    // This can force the A forms even on NT. Forcing the W forms still needs every function, but
    // skips the platform check.
    WideMode = wide && Functions().Complete();
}

std::wstring TUnicodeUi::ToWide(std::string_view utf8) {
    const std::u16string units = TCharsetConverter::ToUtf16(utf8);
    // Copies the UTF-16 units one by one into wchar_t, which is 16 bits on Windows.
    return std::wstring(units.begin(), units.end());
}

std::string TUnicodeUi::ToAnsi(std::string_view utf8) {
    const std::wstring wide = ToWide(utf8);
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    // A character the code page lacks becomes the code page's default character.
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), length, nullptr, nullptr);
    return ansi;
}

std::string TUnicodeUi::FromWide(std::wstring_view wide) {
    std::string utf8;
    utf8.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other surrogate becomes U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        TCharsetConverter::AppendCodePoint(cp, utf8);
    }
    return utf8;
}

std::string TUnicodeUi::FromAnsi(std::string_view ansi) {
    return FromWide(WideFromCodePage(CP_ACP, ansi));
}

HWND TUnicodeUi::CreateControl(DWORD exStyle, const char* wideClass, const char* ansiClass, DWORD style, HWND parent,
                               int id) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // For a child window, the menu argument carries the control's id.
    HMENU menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
    // Controls start at zero size and empty text; the parent places them.
    if (!Wide())
        return CreateWindowExA(exStyle, ansiClass, "", style, 0, 0, 0, 0, parent, menu, instance, nullptr);
    const std::wstring name = ToWide(wideClass);
    return Functions().CreateWindowExW(exStyle, name.c_str(), L"", style, 0, 0, 0, 0, parent, menu, instance, nullptr);
}

std::string TUnicodeUi::Text(HWND window) {
    if (IsUnicodeWindow(window)) {
        const LRESULT length = Functions().SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
        // One unit more than the length leaves room for the terminating zero. The text is then cut
        // to the count actually copied.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT got = Functions().SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(got));
        return FromWide(text);
    }
    std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    // GetWindowTextA returns the bytes copied; they are read as ANSI and turned into UTF-8.
    text.resize(static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return FromAnsi(text);
}

void TUnicodeUi::SetText(HWND window, std::string_view utf8) {
    if (IsUnicodeWindow(window)) {
        const std::wstring text = ToWide(utf8);
        Functions().SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return;
    }
    SetWindowTextA(window, ToAnsi(utf8).c_str());
}

LRESULT TUnicodeUi::SendW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Unlike Text and SetText, this follows the mode and not the window's own kind.
    return Wide() ? Functions().SendMessageW(window, msg, wParam, lParam) : SendMessageA(window, msg, wParam, lParam);
}

WNDPROC TUnicodeUi::SetProcedure(HWND window, WNDPROC procedure) {
    // Setting the procedure through the A form makes a window ANSI, and through the W form
    // Unicode. Choosing by the window's current kind keeps it as it is. The previous procedure
    // returned is meant for CallProcedure.
    if (!IsUnicodeWindow(window))
        return reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
    return reinterpret_cast<WNDPROC>(Functions().SetWindowLongW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

LRESULT TUnicodeUi::CallProcedure(WNDPROC procedure, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Matching the call to the window's kind makes the system pass message text in the form the
    // old procedure expects.
    if (IsUnicodeWindow(window))
        return Functions().CallWindowProcW(procedure, window, msg, wParam, lParam);
    return CallWindowProcA(procedure, window, msg, wParam, lParam);
}

bool TUnicodeUi::IsUnicodeWindow(HWND window) {
    // In A mode every window counts as ANSI, and IsWindowUnicode is never called.
    return Wide() && Functions().IsWindowUnicode(window);
}

BOOL TUnicodeUi::GetMessageAny(MSG& msg) {
    // A null window takes messages for every window of the thread.
    return Wide() ? Functions().GetMessageW(&msg, nullptr, 0, 0) : GetMessageA(&msg, nullptr, 0, 0);
}

BOOL TUnicodeUi::PeekMessageAny(MSG& msg) {
    // PM_REMOVE takes the message off the queue, as GetMessageAny does.
    return Wide() ? Functions().PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)
                  : PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

LRESULT TUnicodeUi::DispatchMessageAny(const MSG& msg) {
    return Wide() ? Functions().DispatchMessageW(&msg) : DispatchMessageA(&msg);
}

BOOL TUnicodeUi::IsDialogMessageAny(HWND dialog, MSG& msg) {
    return Wide() ? Functions().IsDialogMessageW(dialog, &msg) : IsDialogMessageA(dialog, &msg);
}

int TUnicodeUi::TranslateAcceleratorAny(HWND window, HACCEL accelerators, MSG& msg) {
    return Wide() ? Functions().TranslateAcceleratorW(window, accelerators, &msg)
                  : TranslateAcceleratorA(window, accelerators, &msg);
}

namespace {

template <typename TFunction> TFunction Kernel32Function(const char* name) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    // Same lookup as User32Function, in KERNEL32.
    return kernel32 ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(kernel32, name))) : nullptr;
}

using TCreateFileW = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using TGetFileAttributesW = DWORD(WINAPI*)(LPCWSTR);

} // namespace

HANDLE TUnicodeUi::CreateNewFile(const std::string& utf8Path) {
    static const TCreateFileW createFileW = Kernel32Function<TCreateFileW>("CreateFileW");
    // CREATE_NEW fails when the path already exists, so an existing file is never opened or
    // overwritten. Share mode 0 keeps others out while the handle is open. Failure returns
    // INVALID_HANDLE_VALUE.
    if (Wide() && createFileW)
        return createFileW(ToWide(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    // Used in A mode, and also when CreateFileW can't be found.
    return CreateFileA(ToAnsi(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool TUnicodeUi::Exists(const std::string& utf8Path) {
    static const TGetFileAttributesW attributesW = Kernel32Function<TGetFileAttributesW>("GetFileAttributesW");
    // Any attributes count, so a directory also exists. A path whose attributes can't be read,
    // such as one access is denied to, counts as not there.
    if (Wide() && attributesW)
        return attributesW(ToWide(utf8Path).c_str()) != INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(ToAnsi(utf8Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
