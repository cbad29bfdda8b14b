// The main window's commands, each written once with its menu, its text and its shortcut key: the menu bar and
// the accelerator table are both made from it.
#pragma once

#include <windows.h>

#include <string>

class TCommandTable {
public:
    // The menu bar: File, Edit, Scan, View, Help; each text followed by its shortcut key's name.
    static HMENU CreateMenuBar();
    // The shortcut keys; the caller destroys the table.
    static HACCEL CreateAccelerators();
    // "Ctrl+O", "F5": the name the menus show for a key.
    static std::string KeyName(BYTE modifiers, WORD key);
};
