// The main window while a scan or an export runs on its thread: its controls and commands are off, but the window
// itself stays enabled, so that its menu bar, Scan > Cancel, File > Exit and the close box still work (they
// cancel). Everything is put back however the scope is left, and the keyboard focus returns to the control that had
// it.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

class TBusyWindow {
public:
    // `usable`: the menu commands that stay on (and are turned on) while busy.
    TBusyWindow(HWND window, std::vector<UINT> usable);
    ~TBusyWindow();
    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

private:
    static BOOL CALLBACK DisableChild(HWND child, LPARAM self);
    void DisableMenu(HMENU menu);

    HWND window_;
    HWND focus_;
    std::vector<UINT> usable_;
    std::vector<HWND> disabled_;                  // the controls this turned off
    std::vector<std::pair<UINT, UINT>> commands_; // each menu command and its state before
};
