/*
 * Holds a window busy for one scope. The constructor records the focused control. It then disables
 * each enabled direct child, and each menu command not named in `usable`, noting the state of
 * every command before the change. The destructor re-enables only the controls this object turned
 * off, so controls that were already off stay off. Each command goes back to its saved enabled or
 * grayed state, activation returns to the window, and focus returns to the saved control if it
 * still belongs to the window.
 */
#include "ui/BusyWindow.h"

#include <algorithm>

TBusyWindow::TBusyWindow(HWND window, std::vector<UINT> usable)
    : window_(window), focus_(GetFocus()), usable_(std::move(usable)) {
    // EnumChildWindows visits every descendant, so DisableChild keeps to direct children by
    // comparing each parent.
    EnumChildWindows(window_, DisableChild, reinterpret_cast<LPARAM>(this));
    DisableMenu(GetMenu(window_));
    DrawMenuBar(window_);
}

TBusyWindow::~TBusyWindow() {
    for (HWND control : disabled_)
        if (IsWindow(control))
            EnableWindow(control, TRUE);
    if (HMENU menu = GetMenu(window_)) {
        for (const auto& [id, state] : commands_)
            EnableMenuItem(menu, id, MF_BYCOMMAND | (state & (MF_GRAYED | MF_DISABLED)));
        DrawMenuBar(window_);
    }
    // The progress window had the activation; it goes back to this window, not to another program.
    if (GetActiveWindow() != window_ && IsWindowVisible(window_))
        SetActiveWindow(window_);
    // The saved focus is restored only if that control still exists and is still inside the
    // window.
    if (focus_ && IsWindow(focus_) && IsChild(window_, focus_))
        SetFocus(focus_);
}

BOOL CALLBACK TBusyWindow::DisableChild(HWND child, LPARAM self) {
    TBusyWindow& busy = *reinterpret_cast<TBusyWindow*>(self);
    if (GetParent(child) == busy.window_ && IsWindowEnabled(child)) {
        EnableWindow(child, FALSE);
        busy.disabled_.push_back(child);
    }
    return TRUE;
}

void TBusyWindow::DisableMenu(HMENU menu) {
    if (!menu)
        return;
    for (int item = 0, count = GetMenuItemCount(menu); item < count; ++item) {
        // Submenus are recursed into rather than disabled, so the bar's menus still open while
        // busy.
        if (HMENU popup = GetSubMenu(menu, item)) {
            DisableMenu(popup);
            continue;
        }
        const UINT id = GetMenuItemID(menu, item);
        if (id == 0 || id == static_cast<UINT>(-1))
            continue; // a separator
        const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
        commands_.push_back({id, state});
        const bool usable = std::find(usable_.begin(), usable_.end(), id) != usable_.end();
        // A usable command is enabled even if it was grayed before the scope; the destructor grays
        // it again from the saved state.
        EnableMenuItem(menu, id, MF_BYCOMMAND | (usable ? MF_ENABLED : MF_GRAYED));
    }
}
