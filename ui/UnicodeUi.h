// Text on screen in any script: on the NT family the list, the reading view and the keyword box are the Unicode (W)
// controls, made and given their text through the W functions; on the 9x family, whose USER32 has only stubs of
// most of them, they are the ANSI controls and show what the ANSI code page can (WideCharToMultiByte). The W
// functions are looked up at run time, so that the 32-bit program still starts on Windows 98.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

class TUnicodeUi {
public:
    // True on the NT family (chosen once, from the platform the version query names).
    static bool Wide();
    // Tests run the 9x way on any system.
    static void SetWide(bool wide);

    // UTF-8 as UTF-16, and as the ANSI code page writes it (a character it lacks as '?').
    static std::wstring ToWide(std::string_view utf8);
    static std::string ToAnsi(std::string_view utf8);
    // UTF-16, or text in the ANSI code page, as UTF-8.
    static std::string FromWide(std::wstring_view wide);
    static std::string FromAnsi(std::string_view ansi);

    // A child control of `className` (a W class name on the NT family, its A twin on 9x: "SysListView32",
    // "RichEdit20W"/"RichEdit20A", "EDIT"), made by CreateWindowExW or CreateWindowExA.
    static HWND CreateControl(DWORD exStyle, const char* wideClass, const char* ansiClass, DWORD style, HWND parent,
                              int id);
    // A window's text as UTF-8 and its setting from UTF-8, through WM_GETTEXT/WM_SETTEXT in W or A.
    static std::string Text(HWND window);
    static void SetText(HWND window, std::string_view utf8);
    // SendMessageW (on 9x: SendMessageA, for messages that carry no text).
    static LRESULT SendW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // Window procedures of Unicode windows: replaced and called through the W functions.
    static WNDPROC SetProcedure(HWND window, WNDPROC procedure);
    static LRESULT CallProcedure(WNDPROC procedure, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    static bool IsUnicodeWindow(HWND window);
    // The message loop's calls, in W on the NT family: a character typed into a Unicode control then reaches it
    // whole (the A calls would pass it through the ANSI code page).
    static BOOL GetMessageAny(MSG& msg);
    static BOOL PeekMessageAny(MSG& msg);
    static LRESULT DispatchMessageAny(const MSG& msg);
    static BOOL IsDialogMessageAny(HWND dialog, MSG& msg);
    static int TranslateAcceleratorAny(HWND window, HACCEL accelerators, MSG& msg);
    // Creates a new file for writing at `utf8Path` (CreateFileW on the NT family); fails where a file is there.
    static HANDLE CreateNewFile(const std::string& utf8Path);
    // Whether a file or folder is at `utf8Path`.
    static bool Exists(const std::string& utf8Path);
};
