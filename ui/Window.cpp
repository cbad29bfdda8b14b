#include "ui/Window.h"

#include "ui/UnicodeUi.h"

#include <stdexcept>

TWindow::~TWindow() {
    Detach();
}

void TWindow::Detach() {
    if (Handle_ && GetWindowLongPtrA(Handle_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrA(Handle_, GWLP_USERDATA, 0);
    Handle_ = nullptr;
}

void TWindow::Subclass(HWND window) {
    Handle_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // A Unicode control stays one: its messages keep their UTF-16 texts on the way through the hook.
    BaseProcedure = TUnicodeUi::SetProcedure(window, Procedure);
}

LRESULT TWindow::CallBase(UINT msg, WPARAM wParam, LPARAM lParam) {
    return BaseProcedure ? TUnicodeUi::CallProcedure(BaseProcedure, Handle_, msg, wParam, lParam)
                         : DefWindowProcA(Handle_, msg, wParam, lParam);
}

void TWindow::ReportError(const std::exception& error) {
    MessageBoxA(Handle_, error.what(), "Ostrevan", MB_OK | MB_ICONERROR);
}

// Every handler runs inside this boundary: an error it raises is reported instead of unwinding through the
// system's code.
LRESULT CALLBACK TWindow::Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        if (self) {
            self->Handle_ = window;
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    }
    auto* self = reinterpret_cast<TWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcA(window, msg, wParam, lParam);
    try {
        const LRESULT result = self->HandleMessage(msg, wParam, lParam);
        if (msg == WM_NCDESTROY) // the handle is gone: the object must not use it any more
            self->Detach();
        return result;
    } catch (const std::exception& error) {
        self->ReportError(error);
    } catch (...) {
        self->ReportError(std::runtime_error("An unknown error occurred."));
    }
    return 0;
}
