// The main window: layout, scan and fill, sort, preview, filter, check all/none, errors, help and exit.
#include "MainWindowTestSupport.h"

#include "ProgramVersion.h"
#include "volume/MemoryVolumeSource.h"
#include "volume/VolumeError.h"

#include <commctrl.h>

#include <algorithm>

#include <string>
#include <vector>

using TCaptions = std::vector<std::string>;

namespace {

// GetWindowRect gives screen coordinates. MapWindowPoints with a null source treats the RECT as
// two POINTs and converts both into the parent's client coordinates, which the layout numbers use.
RECT RectInParent(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Reads the caption of the button at index 0 of the bar passed: TB_GETBUTTON supplies its command
// id, which TB_GETBUTTONTEXTA needs.
std::string ToolButtonCaption(HWND bar) {
    TBBUTTON button = {};
    SendMessageA(bar, TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&button));
    char text[64] = {};
    SendMessageA(bar, TB_GETBUTTONTEXTA, button.idCommand, reinterpret_cast<LPARAM>(text));
    return text;
}

// MF_BYCOMMAND also searches the drop-down submenus, so one call finds any item on the bar; an id
// that is not found leaves the zeroed buffer and returns "".
std::string MenuText(HMENU menu, UINT id) {
    char text[64] = {};
    GetMenuStringA(menu, id, text, sizeof(text), MF_BYCOMMAND);
    return text;
}

// Sender and subject carry the index. ItemNumSortsByNumberNotByText uses twelve of these, so the
// text order and the numeric order of the captions differ.
std::vector<TPlantedMessage> NumberedMessages(int count) {
    std::vector<TPlantedMessage> messages;
    for (int i = 0; i < count; ++i)
        messages.push_back({" Sat, 06 Mar 2004", " sender" + std::to_string(i) + "@example.com", " to@example.org",
                            " message " + std::to_string(i), "Body " + std::to_string(i) + ".\r\n"});
    return messages;
}

// An in-memory volume that counts the reads made of it, wherever the scanner that owns it goes.
class TCountingSource final : public TMemoryVolumeSource {
public:
    // Reads is a reference to the test's counter, so the count survives the source being owned and
    // destroyed by the scanner; sectors are 512 bytes.
    TCountingSource(std::vector<uint8_t> bytes, uint64_t& reads)
        : TMemoryVolumeSource(std::move(bytes), 512, "counted.img"), Reads(reads) {}
    bool ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) override {
        // Counts calls, not sectors: a call for many sectors adds one.
        ++Reads;
        return TMemoryVolumeSource::ReadSectors(firstSector, count, buffer);
    }

private:
    uint64_t& Reads;
};

// The captions a list shows in found order: "0" up to count-1.
TCaptions AllCaptions(int count) {
    TCaptions captions;
    for (int i = 0; i < count; ++i)
        captions.push_back(std::to_string(i));
    return captions;
}

} // namespace

// ---- Layout ----

TEST_F(MainWindowTest, WindowHasItsTitleSizeResizableFrameAndOwner) {
    // The version macro joins the literal by string concatenation; the application window's title
    // at 251 has no "v".
    EXPECT_EQ(WindowText(Handle()), "Ostrevan v" OSTREVAN_VERSION);
    RECT client;
    GetClientRect(Handle(), &client);
    // The client area, not the outer frame, has the fixed size.
    EXPECT_EQ(client.right, TfrmMain::kClientWidth);
    EXPECT_EQ(client.bottom, TfrmMain::kClientHeight);
    LONG style = GetWindowLongA(Handle(), GWL_STYLE);
    // WS_MINIMIZEBOX is in the mask but not the expected value, so this also checks that the box
    // is absent.
    EXPECT_EQ(style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX)
        << "resizable and maximisable; the hidden application window minimises the program";
    EXPECT_EQ(GetWindow(Handle(), GW_OWNER), TestApplication().Handle()) << "the hidden application window owns it";
    EXPECT_EQ(WindowText(TestApplication().Handle()), "Ostrevan " OSTREVAN_VERSION);

    RECT window, work;
    GetWindowRect(Handle(), &window);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Window centre against work area centre; the tolerance of 1 allows for integer halving.
    EXPECT_NEAR((window.left + window.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((window.top + window.bottom) / 2, (work.top + work.bottom) / 2, 1);

    LOGFONTA font = {};
    // WM_GETFONT returns the edit box's font handle, and GetObjectA fills its LOGFONT. The
    // negative height gives the character height, not the cell height.
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(Window().txtFilter(), WM_GETFONT, 0, 0)), sizeof(font), &font);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);
}

TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThemWithTheirCaptions) {
    struct TPlace {
        const char* Name;
        HWND Control;
        RECT Expected; // left, top, right, bottom
        std::string Caption;
    };
    HWND driveGroup = GetDlgItem(Handle(), kIdDriveGroup);
    HWND filterGroup = GetDlgItem(Handle(), kIdFilterGroup);
    const TPlace places[] = {
        {"sbScan", Window().ToolButton(kIdScan), {8, 8, 108, 97}, "Scan"},
        {"sbSelectAll", Window().ToolButton(kIdSelectAll), {112, 8, 212, 97}, "Quick Select All"},
        {"sbDeselectAll", Window().ToolButton(kIdDeselectAll), {216, 8, 316, 97}, "Quick Deselect All"},
        {"sbSaveEmail", Window().ToolButton(kIdSaveEmail), {320, 8, 420, 97}, "Export Selected"},
        {"GroupBox1", driveGroup, {424, 8, 601, 97}, "Select Drive To Scan"},
        {"Filter", filterGroup, {608, 8, 785, 97}, "Filter Emails"},
        {"txtFilter", Window().txtFilter(), {616, 40, 777, 61}, ""},
        {"btnApplyFilter", Window().btnApplyFilter(), {672, 72, 722, 89}, "Apply"},
        {"btnClearFilter", Window().btnClearFilter(), {728, 72, 778, 89}, "Clear"},
        {"lvFoundEmails", Window().lvFoundEmails(), {8, 130, 785, 377}, ""},
        {"txtmsgbody", Window().txtmsgbody(), {8, 384, 785, 517}, ""},
        {"Save Attachment", Window().Reading().SaveButton(), {665, 521, 785, 544}, "Save Attachment..."},
        // The status line, under the preview, says what to do first.
        {"sbStatus",
         Window().sbStatus(),
         {0, 546, 792, 566},
         "Choose a drive or a disk image (File > Open Disk Image...), then press Scan (F5)."},
    };
    for (const TPlace& place : places) {
        SCOPED_TRACE(place.Name);
        ASSERT_NE(place.Control, nullptr);
        RECT rect = RectInParent(place.Control);
        EXPECT_EQ(rect.left, place.Expected.left);
        EXPECT_EQ(rect.top, place.Expected.top);
        EXPECT_EQ(rect.right, place.Expected.right);
        EXPECT_EQ(rect.bottom, place.Expected.bottom);
        // rfind at position 0 tests for the "sb" prefix. The status bar also starts with "sb" but
        // is read by window text, not as a tool button.
        bool toolButton = std::string(place.Name).rfind("sb", 0) == 0 && place.Control != Window().sbStatus();
        EXPECT_EQ(toolButton ? ToolButtonCaption(place.Control) : WindowText(place.Control), place.Caption);
    }
    RECT drives = RectInParent(Window().cbDrives()); // its window includes the dropped-down list
    // Only left, top and width are compared, since the height would include the list.
    EXPECT_EQ(drives.left, 432);
    EXPECT_EQ(drives.top, 40);
    EXPECT_EQ(drives.right - drives.left, 161);
    EXPECT_EQ(WindowText(GetDlgItem(Handle(), kIdKeywordLabel)), "Keyword");
}

TEST_F(MainWindowTest, ListHasCheckBoxesGridFullRowSingleSelectionAndTheFiveColumns) {
    HWND list = Window().lvFoundEmails();
    DWORD extended = static_cast<DWORD>(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    // The mask keeps just the three bits under test, so other extended styles may be set.
    EXPECT_EQ(extended & (LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT),
              static_cast<DWORD>(LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
    LONG style = GetWindowLongA(list, GWL_STYLE);
    // LVS_TYPEMASK isolates the view type from the other style bits.
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(style & LVS_SINGLESEL);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS) << "the selected row stays marked while another control has the focus";
    EXPECT_TRUE(style & LVS_OWNERDATA) << "a virtual list: rows cost the control nothing";
    EXPECT_FALSE(style & LVS_EDITLABELS);

    // Item Num fits six digits beside the check box and picture, and its heading the sort arrow; Date a usual date
    // and a margin; From and To share what is left with Subject, which takes the rest beside the scroll bar.
    auto textWidth = [list](const char* text) {
        // LVM_GETSTRINGWIDTHA measures in the list's own font, so the expected widths follow
        // whatever font the list uses.
        return static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
    };
    const int date = textWidth(" Wed, 30 Dec 2026 23:59:59 +0000");
    // A long sample date sets the bar; the Date column is expected at exactly this width plus 16.
    EXPECT_GT(date, 150) << "the original width cut usual dates off";
    const char* const captions[] = {"Item Num", "Date", "From", "To", "Subject"};
    int widths[5] = {};
    for (int i = 0; i < 5; ++i) {
        char text[32] = {};
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cchTextMax = sizeof(text);
        // LVM_GETCOLUMNA returns nonzero on success; ASSERT stops before a missing column's width
        // is used.
        ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(text, captions[i]);
        widths[i] = column.cx;
    }
    // 16 for the check box, 16 for the picture and 8 of margin, besides the widest six-digit
    // number.
    EXPECT_GE(widths[0], 16 + 16 + textWidth("199999") + 8) << "six digits, not \"199...\"";
    EXPECT_GE(widths[0], textWidth("Item Num") + 24) << "the heading and its sort arrow";
    EXPECT_EQ(widths[1], date + 16);
    EXPECT_EQ(widths[2], widths[3]);
    EXPECT_GE(widths[2], 130);
    RECT client;
    GetClientRect(list, &client);
    // The five widths add up to the client width minus a vertical scroll bar, so the columns fill
    // the row exactly even when the bar appears.
    EXPECT_EQ(widths[0] + widths[1] + widths[2] + widths[3] + widths[4], client.right - GetSystemMetrics(SM_CXVSCROLL))
        << "no horizontal scroll bar at the least size";

    // A wider window: From, To and Subject all grow (From and To until a usual "Name <address>" fits).
    RECT frame;
    GetWindowRect(Handle(), &frame);
    // Widens the frame by 200 pixels, keeping its height and position; each of columns 2, 3 and 4
    // must then grow by more than 20.
    SetWindowPos(Handle(), nullptr, 0, 0, frame.right - frame.left + 200, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOMOVE);
    for (int i : {2, 3, 4}) {
        LVCOLUMNA column = {};
        column.mask = LVCF_WIDTH;
        SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
        EXPECT_GT(column.cx, widths[i] + 20) << i;
    }
    SetWindowPos(Handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER | SWP_NOMOVE);

    LONG previewStyle = GetWindowLongA(Window().txtmsgbody(), GWL_STYLE);
    EXPECT_TRUE(previewStyle & ES_MULTILINE);
    EXPECT_TRUE(previewStyle & ES_READONLY);
    EXPECT_TRUE(previewStyle & WS_VSCROLL);
    // Neither automatic horizontal scrolling nor a horizontal bar, so long lines must wrap.
    EXPECT_FALSE(previewStyle & (ES_AUTOHSCROLL | WS_HSCROLL)) << "word wrap";
}

TEST_F(MainWindowTest, DriveBoxListsTheReadyDrivesAndSelectsTheFirst) {
    HWND box = Window().cbDrives();
    // The low two style bits hold the combo type; CBS_DROPDOWNLIST is 3, a list with no typing.
    EXPECT_EQ(GetWindowLongA(box, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    const TDriveArray& drives = Window().DriveRoots();
    ASSERT_FALSE(drives.empty()) << "Wine lists at least C:\\";
    // The count must match first, so the loop below covers every item and no extra ones.
    ASSERT_EQ(SendMessageA(box, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(drives.size()));
    for (size_t i = 0; i < drives.size(); ++i) {
        char text[MAX_PATH] = {};
        COMBOBOXEXITEMA item = {};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE;
        item.iItem = static_cast<INT_PTR>(i);
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        // CBEM_GETITEMA reads both the text and the picture index of item i of the extended combo
        // box.
        SendMessageA(box, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(text, drives[i]);
        EXPECT_EQ(item.iImage, 0) << "picture 0: a disk drive";
    }
    EXPECT_EQ(SendMessageA(box, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(MainWindowTest, KeyboardOrderRunsFromTheListThroughTheFilterToPreviewAndDriveBox) {
    std::vector<HWND> order;
    // Walks the children in z-order, the order that Tab follows between controls, and keeps only
    // those with WS_TABSTOP.
    for (HWND child = GetWindow(Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowLongA(child, GWL_STYLE) & WS_TABSTOP)
            order.push_back(child);
    std::vector<HWND> expected = {Window().lvFoundEmails(),
                                  Window().txtFilter(),
                                  Window().btnApplyFilter(),
                                  Window().btnClearFilter(),
                                  Window().Narrowing().FieldBox(),
                                  Window().Narrowing().SinceBox(),
                                  Window().Narrowing().UntilBox(),
                                  Window().txtmsgbody(),
                                  Window().Reading().Attachments(),
                                  Window().Reading().SaveButton(),
                                  Window().cbDrives()};
    EXPECT_EQ(order, expected) << "tool buttons take no focus";
    for (int id : {kIdScan, kIdSelectAll, kIdDeselectAll, kIdSaveEmail})
        EXPECT_FALSE(GetWindowLongA(Window().ToolButton(id), GWL_STYLE) & WS_TABSTOP);
}

TEST_F(MainWindowTest, MenusCarryEveryCommandWithMnemonicsAndShortcutKeys) {
    HMENU menu = GetMenu(Handle());
    ASSERT_NE(menu, nullptr);
    const char* const bar[] = {"&File", "&Edit", "&Scan", "&View", "&Help"};
    // The bar is read by position; the items below are read by command id, where & marks the
    // mnemonic and the text after \t is the shown shortcut.
    ASSERT_EQ(GetMenuItemCount(menu), 5);
    for (int i = 0; i < 5; ++i) {
        char text[32] = {};
        GetMenuStringA(menu, i, text, sizeof(text), MF_BYPOSITION);
        EXPECT_STREQ(text, bar[i]);
    }
    const std::pair<UINT, const char*> items[] = {
        {kMenuOpenImage, "&Open Disk Image...\tCtrl+O"},
        {kIdSaveEmail, "&Export Selected...\tCtrl+S"},
        {kIdSaveAttachment, "Save &Attachment..."},
        {kMenuExit, "E&xit"},
        {kIdSelectAll, "Quick &Select All\tCtrl+A"},
        {kIdDeselectAll, "Quick &Deselect All"},
        {kIdScan, "&Scan\tF5"},
        {kMenuDeepScan, "&Deep Scan"},
        {kMenuCancel, "&Cancel"},
        {kMenuMessageSource, "Message &Source\tCtrl+U"},
        {kMenuHideDuplicates, "Hide &Duplicates"},
        {kMenuHelp, "Ostrevan &Help\tF1"},
        {kMenuAbout, "&About Ostrevan"},
    };
    for (const auto& [id, text] : items)
        EXPECT_EQ(MenuText(menu, id), text);
    EXPECT_FALSE(GetMenuState(menu, kMenuDeepScan, MF_BYCOMMAND) & MF_CHECKED) << "off at start";
    EXPECT_FALSE(Window().IsDeepScan());
    // Each command toggles the flag and the menu tick together; two toggles bring both back to
    // off.
    Command(kMenuDeepScan);
    EXPECT_TRUE(GetMenuState(menu, kMenuDeepScan, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(Window().IsDeepScan());
    Command(kMenuDeepScan);
    EXPECT_FALSE(Window().IsDeepScan());
}

TEST_F(MainWindowTest, TheNextScanUsesTheRulesDeepScanChoseWhenItStarted) {
    std::string image = OpenImage(FiveMessages());
    Command(kIdScan);
    // LastScanMode records the mode a scan started with; after toggling Deep Scan, the next scan
    // still runs in Standard mode until toggled on again.
    EXPECT_EQ(Window().LastScanMode(), TScanMode::Standard);
    EXPECT_EQ(WindowText(Window().sbStatus()).find("deep scan"), std::string::npos);
    Command(kMenuDeepScan);
    Command(kIdScan);
    EXPECT_EQ(Window().LastScanMode(), TScanMode::Deep);
    // Only a deep scan's status names itself.
    EXPECT_NE(WindowText(Window().sbStatus()).find("(deep scan, "), std::string::npos);
    Command(kMenuDeepScan);
    Command(kIdScan);
    EXPECT_EQ(Window().LastScanMode(), TScanMode::Standard);
}

// The keys go through the message loop's accelerator table, as a user's key presses do.
TEST_F(MainWindowTest, ShortcutKeysRunTheirCommands) {
    OpenImage(FiveMessages());
    // Keys are posted to the list and pass through the pump, where the accelerator table
    // translates them. Control's down state is set in the keyboard state, since accelerators read
    // the key state rather than the posted VK_CONTROL. It is reset afterwards, so later keys don't
    // arrive with Control held.
    auto press = [&](UINT key, bool control) {
        if (control)
            PostMessageA(Window().lvFoundEmails(), WM_KEYDOWN, VK_CONTROL, 0);
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(keys);
        PostMessageA(Window().lvFoundEmails(), WM_KEYDOWN, key, 0);
        PumpMessages();
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    };
    press(VK_F5, false);
    EXPECT_EQ(Captions(), AllCaptions(5)) << "F5 scans";
    // F5 scans but leaves no row selected.
    EXPECT_EQ(List().Selected(), -1);
    press('A', true);
    EXPECT_EQ(Checks(), std::vector<bool>(5, true)) << "Ctrl+A ticks every row";
    std::string pickerTitle;
    // The picker records its title and returns an empty path, so the export asks for a folder and
    // then stops without a dialog.
    Window().SetFolderPicker([&](HWND, const std::string& title, const std::string&, bool) {
        pickerTitle = title;
        return std::string();
    });
    press('S', true);
    EXPECT_EQ(pickerTitle, "Select Where To Save Recovered Emails") << "Ctrl+S exports";
    {
        // The watcher lives only for this block, so it sees just the dialog Ctrl+O brings up.
        TDialogWatcher watcher(IDCANCEL);
        press('O', true);
        ASSERT_EQ(watcher.Seen().size(), 1u);
        EXPECT_EQ(watcher.Seen()[0].Title, "Open Disk Image") << "Ctrl+O opens an image";
    }
    // In a box of text, Ctrl+A selects the text and leaves the ticks alone.
    Command(kIdDeselectAll);
    SetKeyword("invoice");
    // The caret sits at 0 with nothing selected, so a selection of 0 to 7 (all of "invoice") can
    // only come from Ctrl+A in the edit box.
    SendMessageA(Window().txtFilter(), EM_SETSEL, 0, 0);
    SetFocus(Window().txtFilter());
    {
        // The same keyboard state trick as press, but posted to the keyword box, which has the
        // focus.
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        PostMessageA(Window().txtFilter(), WM_KEYDOWN, 'A', 0);
        PumpMessages();
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    }
    DWORD start = 0, end = 0;
    SendMessageA(Window().txtFilter(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 7u) << "Ctrl+A in the keyword box selects its text";
    EXPECT_EQ(Checks(), std::vector<bool>(5, false)) << "and ticks nothing";
}

TEST_F(MainWindowTest, AboutNamesTheProgramAndItsVersion) {
    TDialogWatcher watcher;
    Command(kMenuAbout);
    std::vector<TSeenDialog> seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Title, "About Ostrevan");
    // The box text must contain the name and the version from the macro.
    EXPECT_NE(seen[0].Text.find("Ostrevan " OSTREVAN_VERSION), std::string::npos) << seen[0].Text;
}

// ---- Scan and fill ----

TEST_F(MainWindowTest, ScanFillsTheListInTheOrderFoundWithIndexCaptionsAndFourSubItems) {
    TDialogWatcher watcher;
    // The focus is placed before the scan, so the test can check it returns there.
    SetFocus(Window().txtFilter());
    ScanImage(FiveMessages());
    EXPECT_TRUE(IsWindowEnabled(Handle())) << "enabled again after the scan";
    EXPECT_EQ(GetFocus(), Window().txtFilter()) << "the keyboard focus is back where it was";
    // FindWindowA by class name: no progress window may remain open.
    EXPECT_EQ(FindWindowA("TfrmWait", nullptr), nullptr) << "progress window closed";
    ASSERT_EQ(Captions(), AllCaptions(5));
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const TPlantedMessage& planted = FiveMessages()[row];
        EXPECT_EQ(List().Text(row, 1), ShownValue(planted.Date));
        EXPECT_EQ(List().Text(row, 2), ShownValue(planted.From));
        EXPECT_EQ(List().Text(row, 3), ShownValue(planted.To));
        EXPECT_EQ(List().Text(row, 4), ShownValue(planted.Subject));
        EXPECT_FALSE(List().Checked(row)) << "new rows start unchecked";
        LVITEMA item = {};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        // The list is virtual, so the picture index comes from the window's answer to the list's
        // query, not from stored items.
        SendMessageA(Window().lvFoundEmails(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(item.iImage, 1) << "picture 1: an open envelope with a tick";
    }
    ASSERT_EQ(Window().FoundEmails().Size(), 5u);
    EXPECT_EQ(Window().FoundEmails().FullText(3), FiveMessages()[3].Text());
    // The body includes the CRLF that separates the headers from it.
    EXPECT_EQ(Window().FoundEmails().Body(3), "\r\n" + FiveMessages()[3].Body);
    EXPECT_TRUE(watcher.Seen().empty()) << "a clean scan shows no box";
}

TEST_F(MainWindowTest, ScanReplacesTheResultsAndClearsThePreview) {
    ScanImage(FiveMessages());
    ClickRow(1);
    ASSERT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[1].Body));

    // OpenImage already added the file; adding the same path again selects the existing item, so
    // the scan reads other.img.
    Window().AddDiskImage(OpenImage({FiveMessages()[4]}, "other.img"));
    Command(kIdScan);
    EXPECT_EQ(Captions(), (TCaptions{"0"}));
    EXPECT_EQ(List().Text(0, 4), ShownValue(FiveMessages()[4].Subject));
    EXPECT_EQ(Preview(), "") << "the old body goes with the old list";
    EXPECT_EQ(List().Selected(), -1);

    ClickRow(0);
    // An empty image: a scan finding nothing still clears the previous rows and the preview, even
    // with a row selected before.
    OpenImage({}, "empty.img");
    Command(kIdScan);
    EXPECT_EQ(List().Count(), 0);
    EXPECT_TRUE(Window().FoundEmails().Empty());
    EXPECT_EQ(Preview(), "");
    EXPECT_TRUE(IsWindowEnabled(Handle()));
}

TEST_F(MainWindowTest, OpeningTheSameImageTwiceSelectsTheItemItAlreadyHas) {
    size_t drivesBefore = Window().DriveRoots().size();
    std::string path = OpenImage(FiveMessages());
    // Moves the selection away so the test can see that the repeated add selects the existing item
    // again.
    SendMessageA(Window().cbDrives(), CB_SETCURSEL, 0, 0);
    Window().AddDiskImage(path);
    ASSERT_EQ(Window().DriveRoots().size(), drivesBefore + 1);
    EXPECT_EQ(Window().DriveRoots().back(), path);
    // The image's item sits at index drivesBefore, the end of the box, and the count shows no
    // duplicate was added.
    EXPECT_EQ(SendMessageA(Window().cbDrives(), CB_GETCURSEL, 0, 0), static_cast<LRESULT>(drivesBefore));
    EXPECT_EQ(SendMessageA(Window().cbDrives(), CB_GETCOUNT, 0, 0), static_cast<LRESULT>(drivesBefore + 1));
}

TEST_F(MainWindowTest, OpenDiskImageFromTheMenuAddsTheChosenFileAndCancelAddsNothing) {
    std::string path = Scratch.File("menu.img");
    WriteWholeFile(path, ImageWithMessages(FiveMessages()));
    size_t drivesBefore = Window().DriveRoots().size();
    {
        TDialogWatcher cancel(IDCANCEL);
        Command(kMenuOpenImage);
        ASSERT_EQ(cancel.Seen().size(), 1u);
        EXPECT_EQ(cancel.Seen()[0].Title, "Open Disk Image");
    }
    EXPECT_EQ(Window().DriveRoots().size(), drivesBefore);
    {
        // The file name box of the open dialog (cmb13, or edt1 in the old style).
        TDialogWatcher open(IDOK, [&](HWND dialog) {
            // Fills whichever of the two file name controls this dialog has.
            HWND name = GetDlgItem(dialog, 0x47c) ? GetDlgItem(dialog, 0x47c) : GetDlgItem(dialog, 0x480);
            SetWindowTextA(name, path.c_str());
        });
        Command(kMenuOpenImage);
    }
    ASSERT_EQ(Window().DriveRoots().size(), drivesBefore + 1);
    // Compared without regard to letter case, since the dialog returns the path it was given in
    // its own form.
    EXPECT_EQ(_stricmp(Window().DriveRoots().back().c_str(), path.c_str()), 0) << Window().DriveRoots().back();
    Command(kIdScan);
    EXPECT_EQ(Captions(), AllCaptions(5));
}

TEST_F(MainWindowTest, ScanWithNoDriveSelectedDoesNothing) {
    int scans = 0;
    // Counts and throws if ever called: with no item selected, no scan request may be built, and
    // no error box may appear.
    Window().SetScanRequestHook([&](TScanRequest&) {
        ++scans;
        throw TVolumeError("must not be called");
    });
    // CB_SETCURSEL with -1 clears the selection.
    SendMessageA(Window().cbDrives(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    TDialogWatcher watcher;
    Command(kIdScan);
    EXPECT_EQ(scans, 0);
    EXPECT_TRUE(watcher.Seen().empty());
}

// ---- Sort and preview ----

struct TSortCase {
    const char* Name;
    std::vector<int> Clicks;
    TCaptions Expected;
};

// Lets the test framework print a case by its name in failure messages.
void PrintTo(const TSortCase& sortCase, std::ostream* out) {
    *out << sortCase.Name;
}

class MainWindowSortTest : public MainWindowTest, public ::testing::WithParamInterface<TSortCase> {};

// Subjects by text, case ignored: alpha(1) Bravo(3) charlie(0) delta(4) Echo(2); senders and recipients run
// the same way. Dates by time run 1 3 0 4 2 too; by text (weekday first) they would run 2 1 4 3 0.
TEST_P(MainWindowSortTest, EachColumnsFirstClickSortsAscendingAndTheNextReverses) {
    ScanImage(FiveMessages());
    for (int column : GetParam().Clicks)
        ClickColumn(column);
    EXPECT_EQ(Captions(), GetParam().Expected);
}

// Direction resets when the column changes. In {2, 2, 3, 2}, From is clicked twice (descending),
// then To once (ascending), and From again starts ascending, giving 1 3 0 4 2.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MainWindowSortTest,
    ::testing::Values(TSortCase{"ItemNumFirstClickAscending", {0}, {"0", "1", "2", "3", "4"}},
                      TSortCase{"ItemNumSecondClickDescending", {0, 0}, {"4", "3", "2", "1", "0"}},
                      TSortCase{"SubjectFirstClickAscendingCaseIgnored", {4}, {"1", "3", "0", "4", "2"}},
                      TSortCase{"SubjectSecondClickDescending", {4, 4}, {"2", "4", "0", "3", "1"}},
                      TSortCase{"DateByTimeNotByText", {1}, {"1", "3", "0", "4", "2"}},
                      TSortCase{"DateAfterADescendingColumnStartsAscending", {4, 4, 1}, {"1", "3", "0", "4", "2"}},
                      TSortCase{"DateAgainDescending", {4, 1, 1}, {"2", "4", "0", "3", "1"}},
                      TSortCase{"BackToAColumnStartsAscendingAgain", {2, 2, 3, 2}, {"1", "3", "0", "4", "2"}},
                      TSortCase{"FromCaseIgnored", {2}, {"1", "3", "0", "4", "2"}},
                      TSortCase{"ToDescending", {3, 3}, {"2", "4", "0", "3", "1"}}),
    [](const ::testing::TestParamInfo<TSortCase>& info) { return std::string(info.param.Name); });

// Moments across zones: ties keep their order in both directions; dates that cannot be read come after the
// others, among themselves by text.
TEST_F(MainWindowTest, DateSortsByTheMomentAcrossTimeZonesAndUnreadableDatesLast) {
    auto message = [](const char* date) {
        return TPlantedMessage{date, " a@example.com", " b@example.org", " s", "Body.\r\n"};
    };
    // Ascending expects 2 (09:30 UTC), then the 10:00 ties 0, 3, 6 in found order, then 4 (11:00),
    // then the unreadable dates 5 and 1.
    ScanImage({message(" Mon, 01 Mar 2004 10:00:00 +0000"),   // 0: 10:00 UTC
               message(" Yesterday"),                         // 1: cannot be read
               message(" Mon, 01 Mar 2004 11:30:00 +0200"),   // 2: 09:30 UTC
               message(" Mon, 1 Mar 2004 05:00:00 -0500"),    // 3: 10:00 UTC, as 0
               message(" Sun, 29 Feb 2004 23:00:00 -1200"),   // 4: 11:00 UTC on the 1st
               message(" garbage"),                           // 5: cannot be read; by text before "Yesterday"
               message(" Mon, 01 Mar 2004 10:00:00 +0000")}); // 6: as 0
    ClickColumn(1);
    // "garbage" sorts before "Yesterday" only when case is ignored, since in ASCII 'Y' comes
    // before 'g'.
    EXPECT_EQ(Captions(), (TCaptions{"2", "0", "3", "6", "4", "5", "1"}));
    EXPECT_EQ(Window().SortColumn(), 1);
    EXPECT_TRUE(Window().SortAscending());
    ClickColumn(1);
    // Descending reverses the readable moments and puts the unreadable dates first, Yesterday
    // before garbage, while the tied 0, 3, 6 keep their found order.
    EXPECT_EQ(Captions(), (TCaptions{"1", "5", "4", "0", "3", "6", "2"}));
    EXPECT_FALSE(Window().SortAscending());
}

TEST_F(MainWindowTest, TheSortedColumnsHeadingCarriesTheArrowOfItsDirection) {
    ScanImage(FiveMessages());
    auto arrows = [&] {
        // The header control belongs to the list; each item's format bits carry the sort arrow.
        HWND header = reinterpret_cast<HWND>(SendMessageA(Window().lvFoundEmails(), LVM_GETHEADER, 0, 0));
        std::string shown;
        for (int column = 0; column < 5; ++column) {
            HDITEMA item = {};
            item.mask = HDI_FORMAT;
            SendMessageA(header, HDM_GETITEMA, column, reinterpret_cast<LPARAM>(&item));
            shown += item.fmt & 0x0400 ? '^' : (item.fmt & 0x0200 ? 'v' : '-'); // HDF_SORTUP, HDF_SORTDOWN
        }
        return shown;
    };
    EXPECT_EQ(arrows(), "-----") << "in the order found";
    ClickColumn(2);
    EXPECT_EQ(arrows(), "--^--");
    ClickColumn(2);
    EXPECT_EQ(arrows(), "--v--");
    ClickColumn(4);
    EXPECT_EQ(arrows(), "----^");
    // Apply and Clear must not reset the arrow; only a new scan does.
    SetKeyword("invoice");
    Command(kIdApplyFilter);
    EXPECT_EQ(arrows(), "----^") << "the filter keeps the sort";
    Command(kIdClearFilter);
    EXPECT_EQ(arrows(), "----^");
    ScanImage(FiveMessages());
    EXPECT_EQ(arrows(), "-----") << "a new scan lists in the order found";
}

TEST_F(MainWindowTest, ItemNumSortsByNumberNotByText) {
    ScanImage(NumberedMessages(12));
    // Two clicks give descending order: 11 down to 0.
    ClickColumn(0);
    ClickColumn(0);
    TCaptions expected = AllCaptions(12);
    std::reverse(expected.begin(), expected.end()); // by text, "9" would come before "11" and "10"
    EXPECT_EQ(Captions(), expected);
}

TEST_F(MainWindowTest, AfterASortAClickPreviewsTheRowsOwnMessage) {
    ScanImage(FiveMessages());
    // After the sort, row numbers no longer equal message indices; the preview must use the
    // message behind the row.
    ClickColumn(4); // Subject ascending: alpha (message 1) on top
    ClickRow(0);
    EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[1].Body));
    ClickRow(4); // Echo (message 2) at the bottom
    EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[2].Body));
}

TEST_F(MainWindowTest, ASortKeepsTheSelectedMessageSelectedAndPreviewed) {
    ScanImage(FiveMessages());
    ClickRow(0); // charlie, message 0
    // The subject order 1 3 0 4 2 moves message 0 from row 0 to row 2, and the selection goes with
    // it.
    ClickColumn(4);
    EXPECT_EQ(List().Selected(), 2) << "charlie is third by subject";
    EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[0].Body));
}

TEST_F(MainWindowTest, PreviewShowsALongBodyWhole) {
    std::string body;
    // Lines are added until the body holds at least 100,000 bytes.
    for (int line = 0; body.size() < 100000; ++line)
        body += "Line " + std::to_string(line) + " of a long message body.\r\n";
    TPlantedMessage message = {" Sun, 07 Mar 2004", " a@example.com", " b@example.org", " long", body};
    std::string text = message.Text();
    // Two zero sectors, the message starting at byte 1024, then four zero sectors.
    std::vector<uint8_t> bytes(512 * 2 + text.size() + 512 * 4, 0);
    std::copy(text.begin(), text.end(), bytes.begin() + 512 * 2);
    std::string path = Scratch.File("long.img");
    WriteWholeFile(path, bytes);
    Window().AddDiskImage(path);
    Command(kIdScan);
    ASSERT_EQ(List().Count(), 1);
    ClickRow(0);
    EXPECT_EQ(Preview(), WithoutLineFeeds(body)) << "a body of 100 KB is shown whole";
}

// Keys reach the list through the message loop, as a user's key presses do.
TEST_F(MainWindowTest, ThePreviewFollowsTheSelectionWhateverMovesIt) {
    ScanImage(FiveMessages());
    auto press = [&](UINT key) {
        PostMessageA(Window().lvFoundEmails(), WM_KEYDOWN, key, 0);
        PumpMessages();
    };
    ClickRow(0);
    SetFocus(Window().lvFoundEmails());
    const struct {
        UINT Key;
        int Row;
    } moves[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_END, 4}, {VK_UP, 3}, {VK_HOME, 0}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.Key);
        press(move.Key);
        ASSERT_EQ(List().Selected(), move.Row);
        EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[move.Row].Body));
    }
    // A program's change of selection, with no click or key, must update the preview as well.
    List().Select(3); // set by a program, no click
    EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[3].Body));
}

TEST_F(MainWindowTest, ThePreviewIsReadOnlyAndTabMovesOnFromIt) {
    ScanImage(FiveMessages());
    ClickRow(1);
    const std::string body = Preview();
    SetFocus(Window().txtmsgbody());
    // A letter and a Tab are posted to the read-only edit box; neither may change its text.
    PostMessageA(Window().txtmsgbody(), WM_CHAR, 'x', 0);
    PostMessageA(Window().txtmsgbody(), WM_KEYDOWN, VK_TAB, 0);
    PumpMessages();
    EXPECT_EQ(Preview(), body) << "neither the letter nor a tab went into the body";
    HWND focus = GetFocus();
    // The focus may land on the extended combo box itself or on its inner combo.
    EXPECT_TRUE(focus == Window().cbDrives() || IsChild(Window().cbDrives(), focus)) << "on to the drive box";
}

TEST_F(MainWindowTest, TheStatusLineTellsWhatTheScanFoundAndWhatTheFilterLists) {
    EXPECT_EQ(WindowText(Window().sbStatus()),
              "Choose a drive or a disk image (File > Open Disk Image...), then press Scan (F5).");
    std::string image = OpenImage(FiveMessages());
    const std::string imagePath = image;
    Command(kIdScan);
    // The status line with its source as SOURCE; the source is the path, whole where the line has room, else with
    // its first folders as "...".
    auto shownStatus = [this](const std::string& path) {
        std::string text = WindowText(Window().sbStatus());
        const size_t on = text.find(" on ") + 4, end = text.find(" (", on);
        const std::string shown = text.substr(on, end - on);
        const bool shortened = shown.rfind(path.substr(0, 3) + "...\\", 0) == 0 &&
                               path.size() >= shown.size() - 3 &&
                               path.compare(path.size() - (shown.size() - 6), std::string::npos, shown.substr(6)) == 0;
        EXPECT_TRUE(shown == path || shortened) << shown;
        return text.replace(on, end - on, "SOURCE");
    };
    const std::string status = shownStatus(image);
    // image now holds the placeholder for building the expected text; imagePath keeps the real
    // path for later checks.
    image = "SOURCE";
    const std::string start = "5 messages found on " + image + " (64 sectors scanned, 0 unreadable, ";
    EXPECT_EQ(status.substr(0, start.size()), start) << status;
    // The elapsed time varies, so only the start and the " seconds)" end are compared.
    EXPECT_EQ(status.substr(status.size() - 9), " seconds)") << status;

    SetKeyword("invoice");
    Command(kIdApplyFilter);
    // The filter's note is appended after ". ", keeping the scan summary in front.
    EXPECT_EQ(shownStatus(imagePath), status + ". 2 of 5 listed: those whose body holds \"invoice\"")
        << "the scan's summary stays";
    List().SetChecked(1, true);
    EXPECT_EQ(shownStatus(imagePath),
              status + ". 2 of 5 listed: those whose body holds \"invoice\". 1 ticked");
    Command(kIdClearFilter);
    EXPECT_EQ(shownStatus(imagePath), status + ". 1 ticked");
    List().SetChecked(0, true);
    // Message 0 was ticked while all rows were shown; the filter hides it, so two ticks count but
    // one is reported as hidden and not exported.
    Command(kIdApplyFilter);
    EXPECT_EQ(shownStatus(imagePath),
              status + ". 2 of 5 listed: those whose body holds \"invoice\". 2 ticked (1 hidden by the filter, not "
                       "exported)");
    Command(kIdClearFilter);

    std::string one = OpenImage({FiveMessages()[0]}, "one.img");
    Command(kIdScan);
    // One find uses the singular "message".
    EXPECT_EQ(shownStatus(one).rfind("1 message found on SOURCE (", 0), 0u);
    std::string none = OpenImage({}, "none.img");
    Command(kIdScan);
    const std::string nothing = shownStatus(none);
    const std::string nothingStart = "No messages were found on SOURCE (64 sectors scanned, 0 unreadable, ";
    EXPECT_EQ(nothing.substr(0, nothingStart.size()), nothingStart) << nothing;
    // When nothing is found, the status also suggests Deep Scan.
    EXPECT_NE(nothing.find(" seconds); Deep Scan (Scan menu) also looks"), std::string::npos) << nothing;
}

TEST_F(MainWindowTest, ClickWithNoRowSelectedLeavesThePreview) {
    ScanImage(FiveMessages());
    // WM_SETTEXT changes even a read-only edit box, so the text stands for a preview the click
    // must not touch.
    SetWindowTextA(Window().txtmsgbody(), "typed by the user");
    NMITEMACTIVATE click = {};
    click.hdr = {Window().lvFoundEmails(), kIdFoundEmails, static_cast<UINT>(NM_CLICK)};
    click.iItem = -1;
    SendMessageA(Handle(), WM_NOTIFY, kIdFoundEmails, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(Preview(), "typed by the user");
}

// ---- Filter ----

TEST_F(MainWindowTest, FilterControlsStartInTheOffState) {
    EXPECT_FALSE(Window().IsFilterOn());
    EXPECT_TRUE(IsWindowEnabled(Window().btnApplyFilter()));
    EXPECT_FALSE(IsWindowEnabled(Window().btnClearFilter()));
    EXPECT_TRUE(IsWindowEnabled(Window().txtFilter()));
}

TEST_F(MainWindowTest, ApplyListsOnlyBodiesHoldingTheKeywordAndClearListsAllAgain) {
    std::vector<std::string> scannedRoots;
    // Records the source of every scan request; Apply and Clear must add none.
    Window().SetScanRequestHook([&](TScanRequest& request) { scannedRoots.push_back(request.Source); });
    std::string image = OpenImage(FiveMessages());
    Command(kIdScan);
    // The selection moves to another drive, so a rescan would read a different source.
    SendMessageA(Window().cbDrives(), CB_SETCURSEL, 0, 0); // another drive selected since: not the one rescanned

    SetKeyword("INVOICE"); // capitals match "invoice" and "InVoIcE"
    Command(kIdApplyFilter);
    // The rows keep their scan indices: messages 1 and 3, whose bodies hold the word.
    EXPECT_EQ(Captions(), (TCaptions{"1", "3"})) << "captions keep their array indices";
    EXPECT_TRUE(Window().IsFilterOn());
    EXPECT_TRUE(IsWindowEnabled(Window().btnApplyFilter())) << "another keyword can be applied";
    EXPECT_TRUE(IsWindowEnabled(Window().btnClearFilter()));
    EXPECT_TRUE(IsWindowEnabled(Window().txtFilter()));
    // Row 1 of the filtered list is message 3.
    ClickRow(1);
    EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[3].Body));

    Command(kIdClearFilter);
    EXPECT_EQ(Captions(), AllCaptions(5));
    EXPECT_FALSE(Window().IsFilterOn());
    EXPECT_TRUE(IsWindowEnabled(Window().btnApplyFilter()));
    EXPECT_FALSE(IsWindowEnabled(Window().btnClearFilter()));
    EXPECT_TRUE(IsWindowEnabled(Window().txtFilter()));
    EXPECT_EQ(WindowText(Window().txtFilter()), "INVOICE") << "the keyword stays";
    EXPECT_EQ(scannedRoots, (std::vector<std::string>{image})) << "Apply and Clear filter what was found";
}

TEST_F(MainWindowTest, ApplyWithAnEmptyKeywordSaysWhatToTypeOrClearsTheFilter) {
    int scans = 0;
    // Counts scans: the empty-keyword Apply must not add one to the first.
    Window().SetScanRequestHook([&](TScanRequest&) { ++scans; });
    ScanImage(FiveMessages());
    SetKeyword("");
    Command(kIdApplyFilter);
    EXPECT_EQ(scans, 1);
    EXPECT_FALSE(Window().IsFilterOn());
    EXPECT_TRUE(IsWindowEnabled(Window().btnApplyFilter()));
    EXPECT_FALSE(IsWindowEnabled(Window().btnClearFilter()));
    EXPECT_EQ(Captions(), AllCaptions(5));
    EXPECT_EQ(WindowText(Window().sbStatus()),
              "Type a word in the Keyword box, then press Apply: the list keeps the messages holding it.");
    // The hint goes to the status line and the focus to the box where the word must be typed.
    EXPECT_EQ(GetFocus(), Window().txtFilter());

    SetKeyword("invoice");
    Command(kIdApplyFilter);
    SetKeyword("");
    Command(kIdApplyFilter);
    EXPECT_FALSE(Window().IsFilterOn()) << "an empty keyword clears the filter";
    EXPECT_EQ(Captions(), AllCaptions(5));
}

// The keyboard keeps working after Apply, Enter and Clear: the focus stays on, or moves to, a usable control.
TEST_F(MainWindowTest, TheFocusStaysOnAUsableControlAfterApplyEnterAndClear) {
    ScanImage(FiveMessages());
    SetKeyword("invoice");
    SetFocus(Window().btnApplyFilter());
    // BM_CLICK presses the button as a mouse click does; Apply stays enabled, so the focus stays
    // on it.
    SendMessageA(Window().btnApplyFilter(), BM_CLICK, 0, 0);
    ASSERT_TRUE(Window().IsFilterOn());
    EXPECT_EQ(GetFocus(), Window().btnApplyFilter());

    SetFocus(Window().btnClearFilter());
    // Clearing greys Clear, so the focus must move elsewhere rather than sit on a disabled
    // control.
    SendMessageA(Window().btnClearFilter(), BM_CLICK, 0, 0);
    ASSERT_FALSE(Window().IsFilterOn());
    EXPECT_EQ(GetFocus(), Window().txtFilter()) << "Clear goes grey; the keyword box takes the focus";

    SetFocus(Window().txtFilter());
    // Enter goes through the pump and applies while the focus stays in the box.
    PostMessageA(Window().txtFilter(), WM_KEYDOWN, VK_RETURN, 0);
    PumpMessages();
    ASSERT_TRUE(Window().IsFilterOn());
    EXPECT_EQ(GetFocus(), Window().txtFilter());
    // Tab goes on from there, as it would before.
    PostMessageA(Window().txtFilter(), WM_KEYDOWN, VK_TAB, 0);
    PumpMessages();
    HWND focus = GetFocus();
    EXPECT_TRUE(focus && IsWindowEnabled(focus) && focus != Window().txtFilter());
}

TEST_F(MainWindowTest, ApplyAndClearKeepTheSortAndItsArrow) {
    ScanImage(FiveMessages());
    ClickColumn(0);
    ClickColumn(0); // Item Num descending
    SetKeyword("invoice");
    Command(kIdApplyFilter);
    // Descending by Item Num, the filtered rows run 3, 1.
    EXPECT_EQ(Captions(), (TCaptions{"3", "1"}));
    EXPECT_EQ(Window().SortColumn(), 0);
    EXPECT_FALSE(Window().SortAscending());
    Command(kIdClearFilter);
    EXPECT_EQ(Captions(), (TCaptions{"4", "3", "2", "1", "0"}));
    EXPECT_EQ(Window().SortColumn(), 0);
}

TEST_F(MainWindowTest, ApplyBeforeAnyScanScansNothingAndTheNextScanListsThroughTheFilter) {
    int scans = 0;
    Window().SetScanRequestHook([&](TScanRequest&) { ++scans; });
    OpenImage(FiveMessages());
    SetKeyword("invoice");
    Command(kIdApplyFilter);
    EXPECT_TRUE(Window().IsFilterOn());
    // With no scan yet, Apply only turns the filter on; there is nothing to list.
    EXPECT_EQ(scans, 0) << "only Scan reads the volume";
    EXPECT_EQ(List().Count(), 0);
    Command(kIdScan);
    // The first scan then lists only the matching messages.
    EXPECT_EQ(Captions(), (TCaptions{"1", "3"}));
}

TEST_F(MainWindowTest, AKeywordMatchingNothingEmptiesTheListAndThePreview) {
    ScanImage(FiveMessages());
    ClickRow(1);
    ASSERT_NE(Preview(), "");
    SetKeyword("no such word");
    Command(kIdApplyFilter);
    EXPECT_EQ(List().Count(), 0);
    // The selected row is filtered out, so the preview empties with it.
    EXPECT_EQ(Preview(), "") << "the preview goes with its row";
}

// Apply and Clear work on what the scan found: a volume whose reads are counted is not read again, and the
// rows are those a fresh scan with the filter on would list.
TEST_F(MainWindowTest, ApplyAndClearReadNothingFromTheVolumeAndListWhatAFilteredScanWould) {
    std::vector<uint8_t> bytes = ImageWithMessages(FiveMessages());
    uint64_t reads = 0;
    Window().SetScanRequestHook([&](TScanRequest& request) {
        // Each scan makes a new counting source over a copy of the bytes; all sources add to the
        // one counter.
        request.OpenSource = [&] { return std::make_unique<TCountingSource>(bytes, reads); };
    });
    OpenImage({}, "stand-in.img"); // a selected item for Scan; the factory reads the counted bytes instead
    Command(kIdScan);
    ASSERT_GT(reads, 0u);
    const uint64_t readsAfterScan = reads;

    SetKeyword("invoice");
    Command(kIdApplyFilter);
    TCaptions filtered = Captions();
    Command(kIdClearFilter);
    TCaptions all = Captions();
    EXPECT_EQ(reads, readsAfterScan) << "neither Apply nor Clear read the volume";

    // Clear's list is compared with a fresh unfiltered scan, and Apply's with a scan made while
    // the filter is on.
    Command(kIdScan); // the filter is off: every message
    EXPECT_EQ(all, Captions());
    SetKeyword("invoice");
    Command(kIdApplyFilter);
    Command(kIdScan); // a scan with the filter on lists through it
    EXPECT_EQ(filtered, Captions());
    EXPECT_EQ(filtered, (TCaptions{"1", "3"}));
}

TEST_F(MainWindowTest, EnterInTheKeywordBoxApplies) {
    ScanImage(FiveMessages());
    SetKeyword("invoice");
    SetFocus(Window().txtFilter());
    PostMessageA(Window().txtFilter(), WM_KEYDOWN, VK_RETURN, 0);
    // Enter must reach the keyword box through the pump to act as Apply.
    PumpMessages(); // through the message loop's keyboard handling, as a key press goes
    EXPECT_TRUE(Window().IsFilterOn());
    EXPECT_EQ(Captions(), (TCaptions{"1", "3"}));
}

// ---- Check all / none ----

TEST_F(MainWindowTest, SelectAndDeselectAllOnAnEmptyListDoNothing) {
    Command(kIdSelectAll);
    Command(kIdDeselectAll);
    // On an empty list both commands must leave it empty without error.
    EXPECT_EQ(List().Count(), 0);
}

TEST_F(MainWindowTest, SelectAllChecksEveryRowShownAndDeselectAllClearsThemKeepingSelectionAndPreview) {
    ScanImage(FiveMessages());
    ClickRow(2);
    std::string preview = Preview();
    // One row is ticked beforehand, so Select All must leave an existing tick in place.
    List().SetChecked(3, true);
    Command(kIdSelectAll);
    EXPECT_EQ(Checks(), std::vector<bool>(5, true));
    Command(kIdDeselectAll);
    EXPECT_EQ(Checks(), std::vector<bool>(5, false));
    EXPECT_EQ(List().Selected(), 2);
    EXPECT_EQ(Preview(), preview);

    SetKeyword("invoice");
    Command(kIdApplyFilter);
    Command(kIdSelectAll);
    EXPECT_EQ(Checks(), std::vector<bool>(2, true)) << "only the rows shown";
    Command(kIdClearFilter);
    // Select All ticked the shown messages 1 and 3; clearing the filter brings back the others
    // unticked.
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false, true, false})) << "ticks stay on the rows that stay";
}

TEST_F(MainWindowTest, TicksOutliveAFilterThatHidesTheirRows) {
    ScanImage(FiveMessages());
    List().SetChecked(0, true); // charlie: no invoice in its body
    List().SetChecked(3, true); // Bravo: an invoice
    SetKeyword("invoice");
    Command(kIdApplyFilter);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true}));
    Command(kIdClearFilter);
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false, true, false})) << "a hidden row comes back ticked";
    ClickColumn(0);
    ClickColumn(0);
    // Two clicks sort Item Num descending, so the rows run 4 3 2 1 0 and the ticks of messages 0
    // and 3 show at rows 4 and 1.
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false, false, true})) << "ticks go with their rows";
}

TEST_F(MainWindowTest, AClickOnACheckBoxAndTheSpaceBarTickTheRow) {
    ScanImage(FiveMessages());
    HWND list = Window().lvFoundEmails();
    RECT icon = {};
    icon.left = LVIR_ICON;
    // With left set to LVIR_ICON, LVM_GETITEMRECT returns the picture's rectangle for row 2.
    SendMessageA(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&icon));
    LVHITTESTINFO hit = {};
    hit.pt = {icon.left - 8, (icon.top + icon.bottom) / 2}; // the check box stands left of the picture
    // A hit test first proves that the point is on row 2's state icon, the check box, before it is
    // clicked.
    SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    ASSERT_EQ(hit.iItem, 2);
    ASSERT_TRUE(hit.flags & LVHT_ONITEMSTATEICON);
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hit.pt.x, hit.pt.y));
    SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true, false, false}));
    // A second click on the same box removes the tick.
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hit.pt.x, hit.pt.y));
    SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
    EXPECT_EQ(Checks(), std::vector<bool>(5, false));

    RECT from = {};
    // For LVM_GETSUBITEMRECT, top carries the column index (2, From) and left the rectangle kind;
    // wParam names row 1.
    from.top = 2; // the From cell of row 1: a click there selects the row and leaves its tick alone
    from.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&from));
    POINT inFrom = {(from.left + from.right) / 2, (from.top + from.bottom) / 2};
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inFrom.x, inFrom.y));
    SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(inFrom.x, inFrom.y));
    // Handles whatever the click posted before the ticks, selection and preview are checked.
    PumpMessages();
    EXPECT_EQ(Checks(), std::vector<bool>(5, false));
    EXPECT_EQ(List().Selected(), 1);
    EXPECT_EQ(Preview(), WithoutLineFeeds(FiveMessages()[1].Body));

    ClickRow(4);
    SetFocus(list);
    PostMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    // A real press yields both a key-down and a character message, so both are posted.
    PostMessageA(list, WM_CHAR, ' ', 0);
    PumpMessages();
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(List().Selected(), 4) << "the space bar leaves the selection alone";
}

// ---- Errors and warnings ----

TEST_F(MainWindowTest, AScannerThatCannotBeMadeIsReportedAndChangesNothing) {
    ScanImage(FiveMessages());
    ClickRow(0);
    std::string preview = Preview();
    Window().SetScanRequestHook([](TScanRequest& request) {
        // Throwing from the hook stands for a scanner that cannot be made: one error box naming
        // the cause, and the earlier rows, results and preview kept.
        throw TVolumeError("Cannot read \"" + request.Source + "\": the device is not ready");
    });
    TDialogWatcher watcher;
    Command(kIdScan);
    std::vector<TSeenDialog> seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Title, "Ostrevan " OSTREVAN_VERSION);
    EXPECT_NE(seen[0].Text.find("the device is not ready"), std::string::npos) << seen[0].Text;
    EXPECT_TRUE(IsWindowEnabled(Handle()));
    EXPECT_EQ(Window().FoundEmails().Size(), 5u);
    EXPECT_EQ(Captions(), AllCaptions(5));
    EXPECT_EQ(Preview(), preview);
}

TEST_F(MainWindowTest, AnImageThatCannotBeOpenedIsNotAddedAndTheBoxNamesIt) {
    size_t drivesBefore = Window().DriveRoots().size();
    WriteWholeFile(Scratch.File("empty.img"), std::string());
    // Both a missing file and a zero-length file are refused.
    const std::string refused[] = {Scratch.File("gone.img"), Scratch.File("empty.img")};
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        TDialogWatcher watcher;
        EXPECT_FALSE(Window().AddDiskImage(path));
        std::vector<TSeenDialog> seen = watcher.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].Text.find(path), std::string::npos) << seen[0].Text;
        EXPECT_EQ(Window().DriveRoots().size(), drivesBefore);
        EXPECT_EQ(SendMessageA(Window().cbDrives(), CB_GETCOUNT, 0, 0), static_cast<LRESULT>(drivesBefore));
    }
}

// An image whose file vanished since it was opened stays in the drive box, marked missing and still chosen: F5
// refuses, naming the file, and never moves on to a drive; the list keeps the last scan's messages. Once the file is
// back, F5 scans it.
TEST_F(MainWindowTest, AnImageThatVanishedStaysChosenMarkedMissingAndF5RefusesNamingIt) {
    ScanImage(FiveMessages());
    size_t drivesBefore = Window().DriveRoots().size();
    std::string path = OpenImage(FiveMessages(), "moved-away.img");
    ASSERT_EQ(Window().DriveRoots().size(), drivesBefore + 1);
    const LRESULT chosen = SendMessageA(Window().cbDrives(), CB_GETCURSEL, 0, 0);
    auto caption = [&] { return ComboBoxExItemText(Window().cbDrives(), chosen); };
    DeleteFileA(path.c_str());
    // Pressed twice: the second refusal must act like the first and not move on to a drive.
    for (int press = 0; press < 2; ++press) {
        TDialogWatcher watcher;
        Command(kIdScan);
        std::vector<TSeenDialog> seen = watcher.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].Text.find("The disk image " + path + " is missing"), std::string::npos) << seen[0].Text;
        EXPECT_EQ(Window().DriveRoots().size(), drivesBefore + 1);
        EXPECT_EQ(SendMessageA(Window().cbDrives(), CB_GETCURSEL, 0, 0), chosen) << "still chosen, no drive instead";
        EXPECT_EQ(caption().rfind("moved-away.img (missing from ", 0), 0u) << caption();
        EXPECT_EQ(Captions(), AllCaptions(5));
        EXPECT_EQ(Window().FoundEmails().FullText(4), FiveMessages()[4].Text());
    }
    // With the file back, holding one message, the scan reads it and the item loses its mark.
    WriteWholeFile(path, ImageWithMessages({FiveMessages()[2]}));
    Command(kIdScan);
    EXPECT_EQ(Captions(), AllCaptions(1));
    EXPECT_EQ(caption().find("missing"), std::string::npos) << caption();
}

TEST_F(MainWindowTest, UnreadableSectorsAreCountedInAWarningAfterTheList) {
    std::vector<uint8_t> bytes = ImageWithMessages(FiveMessages());
    Window().SetScanRequestHook([&](TScanRequest& request) {
        request.OpenSource = [&] {
            auto source = std::make_unique<TMemoryVolumeSource>(bytes, 512, "failing.img");
            // Three failed sectors make the count of 3 in the warning; all five messages are still
            // listed.
            source->FailSector(40);
            source->FailSector(41);
            source->FailSector(50);
            return source;
        };
        request.HalfWindowBytes = 4096;
    });
    TDialogWatcher watcher;
    Command(kIdScan);
    std::vector<TSeenDialog> seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Title, "Ostrevan 1.0");
    EXPECT_NE(seen[0].Text.find("3 sectors of "), std::string::npos) << seen[0].Text;
    EXPECT_NE(seen[0].Text.find("skipped"), std::string::npos) << seen[0].Text;
    EXPECT_EQ(Captions(), AllCaptions(5)) << "what could be read is listed";
}

// ---- Help and exit ----

TEST_F(MainWindowTest, F1WithoutTheHelpPageSaysWhichFileAndWhy) {
    // The help file lies in the scratch folder but is never written, so it is missing.
    std::string help = Scratch.File("help.html");
    Window().SetHelpFile(help);
    TDialogWatcher watcher;
    PostMessageA(Window().lvFoundEmails(), WM_KEYDOWN, VK_F1, 0);
    PumpMessages(); // through the application's accelerator table
    std::vector<TSeenDialog> seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Title, "Ostrevan 1.0");
    EXPECT_NE(seen[0].Text.find(help), std::string::npos) << seen[0].Text;
}

// A close request during a scan (the window's own, or the taskbar button's) cancels the scan; the messages found
// up to there are listed, and then the window closes. F1 waits for the scan's end.
TEST_F(MainWindowTest, CloseRequestsDuringAScanCancelItListWhatWasFoundAndThenClose) {
    std::string help = Scratch.File("help.html");
    Window().SetHelpFile(help);
    bool disabledDuringScan = false;
    bool closedDuringScan = false;
    // The hook runs when the scan starts. It asks the window and the application window to close,
    // posts F1 and pumps, as the scan's own pump would.
    Window().SetScanRequestHook([&](TScanRequest&) {
        // The controls are off; the window itself stays enabled, so that its close box and menus work.
        disabledDuringScan = !IsWindowEnabled(Window().lvFoundEmails()) && !IsWindowEnabled(Window().ToolButton(kIdScan));
        SendMessageA(Handle(), WM_CLOSE, 0, 0);
        SendMessageA(TestApplication().Handle(), WM_CLOSE, 0, 0); // the taskbar button's Close
        PostMessageA(Window().lvFoundEmails(), WM_KEYDOWN, VK_F1, 0);
        PumpMessages(); // what the scan's pump does
        // If either close request had destroyed the window during the scan, this would be true.
        closedDuringScan = !IsWindow(Handle());
    });
    TDialogWatcher watcher;
    ScanImage(FiveMessages());
    EXPECT_TRUE(disabledDuringScan);
    EXPECT_FALSE(closedDuringScan) << "the scan ends first";
    EXPECT_TRUE(Window().LastScanEnd().Cancelled);
    // Cancelled during the scan, which still lists the first find.
    EXPECT_EQ(Captions(), std::vector<std::string>{"0"}) << "the walk stopped after the run of its first find";
    EXPECT_TRUE(watcher.Seen().empty()) << "no help error box: F1 waited";

    // The handle is kept, so IsWindow checks the very window that existed before the pump.
    HWND window = Handle();
    // The close requests deferred during the scan run now and destroy the window.
    PumpMessages();
    EXPECT_FALSE(IsWindow(window)) << "then the window closes";
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
    HWND window = Handle();
    // The command is sent synchronously, so the window is gone when Command returns.
    Command(kMenuExit);
    EXPECT_FALSE(IsWindow(window));
}

// Two images of one folder differ where the closed drive box shows them (the file's name comes first), and the
// drop-down is wide enough for their whole captions.
TEST_F(MainWindowTest, TheDriveBoxTellsTwoImagesOfOneFolderApart) {
    const std::string monday = OpenImage(FiveMessages(), "mailbox-backup-of-monday.img");
    const std::string tuesday = OpenImage(FiveMessages(), "mailbox-backup-of-tuesday.img");
    HWND box = Window().cbDrives();
    const LRESULT count = SendMessageA(box, CB_GETCOUNT, 0, 0);
    std::vector<std::string> captions;
    for (LRESULT i = count - 2; i < count; ++i)
        captions.push_back(ComboBoxExItemText(box, i));
    // The folder is the path up to and including its last backslash.
    const std::string folder = monday.substr(0, monday.find_last_of('\\') + 1);
    EXPECT_EQ(captions[0], "mailbox-backup-of-monday.img (" + folder + ")");
    EXPECT_EQ(captions[1], "mailbox-backup-of-tuesday.img (" + folder + ")");
    HDC dc = GetDC(box);
    // Text is measured in the box's own font; the old font is selected back before the device
    // context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0)));
    SIZE differ = {}, whole = {};
    GetTextExtentPoint32A(dc, "mailbox-backup-of-tuesday", 25, &differ);
    GetTextExtentPoint32A(dc, captions[1].data(), static_cast<int>(captions[1].size()), &whole);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    RECT closed;
    GetClientRect(box, &closed);
    // The differing name (25 characters) plus 16 for the picture and 4 of margin must fit in the
    // closed box.
    EXPECT_LT(differ.cx + 16 + 4, closed.right) << "the names differ inside the closed box";
    HWND combo = reinterpret_cast<HWND>(SendMessageA(box, CBEM_GETCOMBOCONTROL, 0, 0));
    // The dropped list must be at least as wide as the whole caption plus the picture.
    EXPECT_GE(SendMessageA(combo, CB_GETDROPPEDWIDTH, 0, 0), whole.cx + 16) << "the drop-down shows whole captions";
    // The caption puts the name first, but the item still keeps the full path.
    EXPECT_EQ(Window().DriveRoots().back(), tuesday) << "the scan still gets the path";
}
