#include "ui/Application.h"

#include "ui/UnicodeUi.h"

#include "ui/CommandTable.h"
#include "ui/ResourceIds.h"

#include <commctrl.h>

#include <cctype>
#include <string>

namespace {

const char kApplicationClass[] = "TApplication";

void RegisterApplicationClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kAppIconId));
    wc.lpszClassName = kApplicationClass;
    RegisterClassA(&wc); // a second application object in one process (tests) finds it registered
}

} // namespace

TApplication::TApplication(const std::string& title) : Title_(title) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    LoadLibraryA("riched20.dll"); // registers RICHEDIT20A; stays loaded for the process
    RegisterApplicationClass(instance, Procedure);
    // As the form library does it: a zero-sized, visible top-level window that carries the title on the
    // taskbar; the main window is owned by it and so has no taskbar button of its own.
    Handle_ = CreateWindowExA(0, kApplicationClass, Title_.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                              nullptr, nullptr, instance, CreationParameter());
    Accelerators_ = TCommandTable::CreateAccelerators();
}

TApplication::~TApplication() {
    if (Accelerators_)
        DestroyAcceleratorTable(Accelerators_);
    if (Handle_)
        DestroyWindow(Handle_);
}

// The hidden window stands for the program on the taskbar: focus given to it goes on to the main window,
// and closing it closes the main window (which, during a scan, cancels the scan first).
LRESULT TApplication::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND main = MainWindow_ && IsWindow(MainWindow_) ? MainWindow_ : nullptr;
    if (msg == WM_SETFOCUS && main && IsWindowEnabled(main)) {
        SetFocus(main);
        return 0;
    }
    if (msg == WM_CLOSE) {
        if (main)
            PostMessageA(main, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcA(Handle(), msg, wParam, lParam);
}

namespace {

// Ctrl+A in a box of text (the keyword box, the preview) selects its text, as it does elsewhere, instead of
// running the menu command of that key.
bool SelectAllInTextBox(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != 'A' || !(GetKeyState(VK_CONTROL) & 0x8000) ||
        (GetKeyState(VK_MENU) & 0x8000) || !msg.hwnd)
        return false;
    char className[32] = {};
    GetClassNameA(msg.hwnd, className, sizeof(className));
    std::string name(className);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "edit" && name.rfind("richedit", 0) != 0)
        return false;
    SendMessageA(msg.hwnd, EM_SETSEL, 0, -1);
    return true;
}

} // namespace

bool TApplication::Dispatch(MSG& msg) {
    if (SelectAllInTextBox(msg))
        return true;
    // No shortcut keys while a scan has the main window disabled: its commands wait for the scan's end.
    bool mainEnabled = MainWindow_ && IsWindowEnabled(MainWindow_);
    if (mainEnabled && Accelerators_ && TUnicodeUi::TranslateAcceleratorAny(MainWindow_, Accelerators_, msg))
        return true;
    if (MainWindow_ && TUnicodeUi::IsDialogMessageAny(MainWindow_, msg)) // Tab moves between the controls
        return true;
    // Another window of the program with controls (the progress window): Esc presses its Cancel, Tab moves.
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (top && top != MainWindow_ && (GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) &&
        TUnicodeUi::IsDialogMessageAny(top, msg))
        return true;
    TranslateMessage(&msg);
    TUnicodeUi::DispatchMessageAny(msg);
    return true;
}

int TApplication::Run() {
    // Zero-sized but shown, so that the taskbar button (with the title) is there.
    ShowWindow(Handle_, SW_SHOWNA);
    MSG msg;
    while (TUnicodeUi::GetMessageAny(msg) > 0)
        Dispatch(msg);
    return static_cast<int>(msg.wParam);
}

bool TApplication::ProcessMessages() {
    MSG msg;
    while (TUnicodeUi::PeekMessageAny(msg)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // leave it for the loop that ends the program
            return false;
        }
        Dispatch(msg);
    }
    return true;
}

void TApplication::ShowException(const std::exception& error) const {
    HWND owner = MainWindow_ && IsWindowEnabled(MainWindow_) ? MainWindow_ : Handle_;
    MessageBoxA(owner, error.what(), Title_.c_str(), MB_OK | MB_ICONERROR);
}
