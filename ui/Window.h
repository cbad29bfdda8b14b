// The program's windows and the controls whose messages they take over: the object behind a window handle is
// found through the window's user data, and every handler runs inside one error boundary.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

class TWindow {
public:
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    HWND Handle() const { return Handle_; }

protected:
    TWindow() = default;
    virtual ~TWindow();

    // The class procedure of a window made with CreationParameter() as CreateWindowEx's last argument.
    static LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // The object as Procedure finds it (a derived class's own pointer may differ from it).
    void* CreationParameter() { return this; }
    // Takes over the messages of a window made elsewhere (a control); what HandleMessage does not handle goes
    // on to CallBase.
    void Subclass(HWND window);
    // The window no longer reaches the object (it is being destroyed).
    void Detach();

    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // What the window would do without the object: its own procedure, or the system's default.
    LRESULT CallBase(UINT msg, WPARAM wParam, LPARAM lParam);
    // An error raised by a handler; the default shows it in a box over the window.
    virtual void ReportError(const std::exception& error);

    HWND Handle_ = nullptr;

private:
    WNDPROC BaseProcedure = nullptr;
};

// A control whose messages go to a function first (a list that keeps its own ticks, an edit that gives up Tab).
class TControlHook final : public TWindow {
public:
    using THandler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;
    TControlHook() = default;
    void Attach(HWND control, THandler handler) {
        Handler = std::move(handler);
        Subclass(control);
    }
    using TWindow::CallBase;

private:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override { return Handler(msg, wParam, lParam); }
    THandler Handler;
};
