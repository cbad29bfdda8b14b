/*
 * Builds the main window's menu bar and its shortcut table from the one table kCommands.
 * CreateMenuBar makes one popup per TMenu, fills each in table order with that menu's entries, and
 * appends the key name after a tab. CreateAccelerators takes only the entries that have a key, and
 * gives each the same command id as its menu item. Because both come from the same entries, a
 * menu's shortcut text and the key that runs it always agree. Adding a command means adding one
 * entry.
 */
#include "ui/CommandTable.h"

#include "ui/ResourceIds.h"

#include <vector>

namespace {

// kMenuCount sizes both arrays, and the enum's order is the order of kMenuTitles and of the menus
// on the bar.
enum TMenu { kFileMenu, kEditMenu, kScanMenu, kViewMenu, kHelpMenu, kMenuCount };
const char* const kMenuTitles[kMenuCount] = {"&File", "&Edit", "&Scan", "&View", "&Help"};

struct TCommand {
    TMenu Menu;
    int Id;           // 0: a separator
    const char* Text; // with its mnemonic
    BYTE Modifiers;   // FCONTROL, FSHIFT, FALT
    WORD Key;         // a virtual key; 0 when the command has no shortcut
    // These flags are combined with MF_STRING when the item is appended, so they set only the
    // item's initial checked or grayed state.
    UINT Flags;       // the item's first state
};

// Every command is in the menus, with a mnemonic, and the frequent ones with a shortcut key.
// Scan, Quick Select All, Quick Deselect All and Export Selected share their tool buttons' ids.
const TCommand kCommands[] = {
    {kFileMenu, kMenuOpenImage, "&Open Disk Image...", FCONTROL, 'O', 0},
    {kFileMenu, kIdSaveEmail, "&Export Selected...", FCONTROL, 'S', 0},
    {kFileMenu, kMenuExportMailbox, "Export Selected as &Mailbox...", 0, 0, 0},
    {kFileMenu, kIdSaveAttachment, "Save &Attachment...", 0, 0, 0},
    {kFileMenu, 0, nullptr, 0, 0, 0},
    {kFileMenu, kMenuExit, "E&xit", 0, 0, 0},
    {kEditMenu, kIdSelectAll, "Quick &Select All", FCONTROL, 'A', 0},
    {kEditMenu, kIdDeselectAll, "Quick &Deselect All", 0, 0, 0},
    {kScanMenu, kIdScan, "&Scan", 0, VK_F5, 0},
    {kScanMenu, kMenuDeepScan, "&Deep Scan", 0, 0, MF_UNCHECKED},
    {kScanMenu, 0, nullptr, 0, 0, 0},
    {kScanMenu, kMenuCancel, "&Cancel", 0, 0, MF_GRAYED}, // usable only while a scan runs
    {kViewMenu, kMenuMessageSource, "Message &Source", FCONTROL, 'U', MF_UNCHECKED},
    {kViewMenu, kMenuHideDuplicates, "Hide &Duplicates", 0, 0, MF_UNCHECKED},
    {kHelpMenu, kMenuHelp, "Ostrevan &Help", 0, VK_F1, 0},
    {kHelpMenu, 0, nullptr, 0, 0, 0},
    {kHelpMenu, kMenuAbout, "&About Ostrevan", 0, 0, 0},
};

} // namespace

std::string TCommandTable::KeyName(BYTE modifiers, WORD key) {
    std::string name;
    if (modifiers & FCONTROL)
        name += "Ctrl+";
    if (modifiers & FSHIFT)
        name += "Shift+";
    if (modifiers & FALT)
        name += "Alt+";
    // VK_F1 to VK_F24 are consecutive, so VK_F5 gives "F5". Any other key is written as its code's
    // character; letter keys' codes are their uppercase letters, so FCONTROL with 'O' gives
    // "Ctrl+O".
    if (key >= VK_F1 && key <= VK_F24) {
        name += 'F';
        name += std::to_string(key - VK_F1 + 1);
    } else
        name += static_cast<char>(key);
    return name;
}

HMENU TCommandTable::CreateMenuBar() {
    HMENU menus[kMenuCount];
    // All five popups exist before any entry is placed, so an entry can go to any menu in any
    // order.
    for (HMENU& menu : menus)
        menu = CreatePopupMenu();
    for (const TCommand& command : kCommands) {
        if (command.Id == 0) {
            AppendMenuA(menus[command.Menu], MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::string text = command.Text;
        if (command.Key) {
            // The tab puts the key name in the menu's right-hand shortcut column.
            text += '\t';
            text += KeyName(command.Modifiers, command.Key);
        }
        AppendMenuA(menus[command.Menu], MF_STRING | command.Flags, command.Id, text.c_str());
    }
    HMENU bar = CreateMenu();
    for (int menu = 0; menu < kMenuCount; ++menu)
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(menus[menu]), kMenuTitles[menu]);
    return bar;
}

HACCEL TCommandTable::CreateAccelerators() {
    std::vector<ACCEL> keys;
    for (const TCommand& command : kCommands)
        if (command.Key)
            keys.push_back(
                {static_cast<BYTE>(FVIRTKEY | command.Modifiers), command.Key, static_cast<WORD>(command.Id)});
    // The table currently holds six keys: Ctrl+O, Ctrl+S, Ctrl+A, F5, Ctrl+U and F1.
    return CreateAcceleratorTableA(keys.data(), static_cast<int>(keys.size()));
}
