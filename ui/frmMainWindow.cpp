#include "ui/frmMainWindow.h"

#include "ProgramVersion.h"
#include "ui/Application.h"
#include "ui/BrowseForFolderU.h"
#include "ui/BusyWindow.h"
#include "ui/CommandTable.h"
#include "ui/ExportFolder.h"
#include "ui/ExportRun.h"
#include "ui/MailboxExport.h"
#include "ui/MainLayout.h"
#include "ui/ResourceIds.h"
#include "ui/StartArguments.h"
#include "volume/SystemError.h"
#include "ui/UiFont.h"
#include "ui/UnicodeUi.h"
#include "ui/DesktopScanSink.h"
#include "engine/FastStrings.h"
#include "engine/ScanSession.h"
#include "volume/GetDrives.h"
#include "volume/PathVolumeSource.h"
#include "volume/RawDiskAccess.h"
#include "volume/VolumeError.h"

#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <type_traits>

namespace {

const char kMainClass[] = "TfrmMain";
const char kNothingTicked[] =
    "No message is ticked. Tick the messages to export (Quick Select All ticks every row), then press Export Selected.";
const char kMailboxName[] = "Recovered.mbox";
const char kNothingListed[] = "Nothing is listed to export. Scan a drive or a disk image first (Scan, F5).";
const char kStartHint[] = "Choose a drive or a disk image (File > Open Disk Image...), then press Scan (F5).";
const char kKeywordHint[] = "Type a word in the Keyword box, then press Apply: the list keeps the messages holding it.";
// No WS_CLIPCHILDREN: group boxes paint only their frame and rely on the window erasing their inside. The window
// can be resized and maximised; its smallest size is the layout's.
const DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
constexpr UINT kDpiChanged = 0x02E0; // WM_DPICHANGED (Windows 8.1 and later)

constexpr int kToolPictureSize = 48;
constexpr int kListPictureSize = 16;
constexpr int kToolButtonWidth = 100;
constexpr int kToolButtonHeight = 89;

// The list's columns and their widths at 96 DPI. Date is as wide as a usual date needs (its width here is
// what it adds to that), Subject takes what the list has left (its width here is the least it gets).
struct TColumn {
    const char* Caption;
    int Width;
};
constexpr int kCopiesWidth = 50;
const TColumn kColumns[TMessageList::kCopiesColumn] = {
    {"Item Num", 65}, {"Date", 16}, {"From", 130}, {"To", 130}, {"Subject", 160}};
constexpr int kDateColumn = 1;
constexpr int kSubjectColumn = 4;
const char kUsualDate[] = " Wed, 30 Dec 2026 23:59:59 +0000";
const char kUsualAddress[] = "Margaret Johnson <margaret.johnson@example.com>";
const char kSixDigits[] = "000000";
constexpr int kSortArrowRoom = 24; // what the heading's sort arrow takes, at 96 DPI

// Pictures of ilIcons, in this order.
const int kListPictures[] = {kListDriveIcon, kListEnvelopeTickIcon, kListPageIcon, kListClosedEnvelopeIcon,
                             kListOpenFolderIcon};
constexpr int kDrivePicture = 0;
constexpr int kMessagePicture = 1;
constexpr int kImageFilePicture = 2;

std::string ModuleFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

// "N messages" with the right number.
std::string CountOfMessages(size_t count) {
    return std::to_string(count) + (count == 1 ? " message" : " messages");
}

// The Save dialog for a new file: `suggested` (a path) filled in; the chosen path, empty on Cancel. The dialog does
// not ask about an existing file: the export refuses to write over one and says so.
std::string PickNewFile(HWND owner, const std::string& title, const std::string& suggested) {
    char path[MAX_PATH + 1] = {};
    suggested.copy(path, MAX_PATH);
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = "Mailboxes (*.mbox)\0*.mbox\0All files (*.*)\0*.*\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof(path);
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = "mbox";
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    return GetSaveFileNameA(&dialog) ? std::string(path) : std::string();
}

// An image's caption in the drive box: the file's name first, so that two images of one folder differ where the
// closed box shows them; then its folder, or that the file is missing from there.
std::string ImageCaption(const std::string& path, bool missing) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos)
        return missing ? path + " (missing)" : path;
    return path.substr(slash + 1) + (missing ? " (missing from " : " (") + path.substr(0, slash + 1) + ")";
}

// True when nothing of the name is there any more (moved, renamed, deleted), as opposed to a file that cannot be
// read.
bool FileIsGone(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Starts this program again through the shell's "runas" verb, which asks Windows for administrator rights.
bool RestartAsAdministrator(HWND owner, const std::string& arguments, unsigned long& error) {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    SHELLEXECUTEINFOA execute = {};
    execute.cbSize = sizeof(execute);
    execute.fMask = SEE_MASK_FLAG_NO_UI;
    execute.hwnd = owner;
    execute.lpVerb = "runas";
    execute.lpFile = path;
    execute.lpParameters = arguments.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExA(&execute))
        return true;
    error = GetLastError();
    return false;
}

// A drive's volume refused for lack of rights where starting again as administrator gets them. Image files never
// need them; before Vista there is nothing to ask for.
bool NeedsAdministrator(const std::string& root, const TVolumeError& error) {
    return IsDriveRoot(root) && error.SystemError() == ERROR_ACCESS_DENIED && DriveReadsNeedAdministrator();
}

constexpr UINT kTickedImage = INDEXTOSTATEIMAGEMASK(2);
constexpr UINT kUntickedImage = INDEXTOSTATEIMAGEMASK(1);

// While a scan or an export runs: what stays usable in the menus (each cancels the work first).
const std::vector<UINT> kUsableWhileBusy = {kMenuCancel, kMenuExit};

// Makes the running scan's cancel request reachable from the window for as long as the scan runs.
class TActiveScan {
public:
    TActiveScan(bool*& slot, bool& cancel) : Slot(slot) { Slot = &cancel; }
    ~TActiveScan() { Slot = nullptr; }

private:
    bool*& Slot;
};

} // namespace

TfrmMain::TfrmMain(TApplication& application)
    : Application(application), Pump(application), FolderPicker(BrowseForFolder), SavePicker(PickNewFile),
      Restarter(RestartAsAdministrator),
      HelpFile(ModuleFolder() + "\\help.html") {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kAppIconId));
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMainClass;
    RegisterClassA(&wc);

    HMENU menu = TCommandTable::CreateMenuBar();
    Dpi = SystemDpi(); // the window opens on the primary monitor, whose DPI the system's is
    const SIZE client = TMainLayout(Dpi, {}).MinClient();
    RECT frame = {0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, kMainStyle, TRUE, 0);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int left = work.left + (work.right - work.left - width) / 2;
    int top = work.top + (work.bottom - work.top - height) / 2;
    CreateWindowExA(WS_EX_CONTROLPARENT, kMainClass, "Ostrevan v" OSTREVAN_VERSION, kMainStyle, left, top, width,
                    height, Application.Handle(), menu, instance, CreationParameter());
    if (!Handle_)
        throw std::runtime_error("The main window could not be created: " + SystemErrorText(GetLastError()));
}

TfrmMain::~TfrmMain() {
    if (Handle_)
        DestroyWindow(Handle_);
}

void TfrmMain::Show() {
    ShowWindow(Handle_, SW_SHOWNORMAL);
    UpdateWindow(Handle_);
    SetFocus(lvFoundEmails_.Handle());
}

HWND TfrmMain::ToolButton(int id) const {
    for (HWND button : ToolButtons)
        if (GetDlgCtrlID(button) == id)
            return button;
    return nullptr;
}

void TfrmMain::ReportError(const std::exception& error) {
    Application.ShowException(error);
}

LRESULT TfrmMain::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        CreateControls();
        FormCreate();
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return 0;
    case WM_NOTIFY:
        OnNotify(*reinterpret_cast<NMHDR*>(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return OnControlColour(reinterpret_cast<HDC>(wParam));
    case WM_CLOSE:
        if (ActiveScan) { // the scan stops first, and closes the window once it has
            CloseAfterScan = true;
            CancelScan();
        } else {
            DestroyWindow(Handle_);
        }
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_SIZE:
        LayoutControls();
        return 0;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case kDpiChanged:
        OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    default:
        return DefWindowProcA(Handle_, msg, wParam, lParam);
    }
}

void TfrmMain::OnCommand(int id) {
    // While a scan or an export runs, only what cancels it is done (a shortcut key still reaches here).
    if (ActiveScan && std::find(kUsableWhileBusy.begin(), kUsableWhileBusy.end(), static_cast<UINT>(id)) ==
                          kUsableWhileBusy.end())
        return;
    switch (id) {
    case kIdScan:
        return sbScanClick();
    case kIdSelectAll:
        return sbSelectAllClick();
    case kIdDeselectAll:
        return sbDeselectAllClick();
    case kIdSaveEmail:
        return sbSaveEmailClick();
    case kIdApplyFilter:
        return btnApplyFilterClick();
    case kIdClearFilter:
        return btnClearFilterClick();
    case kMenuOpenImage:
        return mnuOpenImageClick();
    case kMenuExportMailbox:
        return mnuExportMailboxClick();
    case kMenuCancel:
        return CancelScan();
    case kIdSaveAttachment:
        return SaveAttachmentClick();
    case kMenuMessageSource:
        return mnuMessageSourceClick();
    case kMenuHideDuplicates:
        return SetHideDuplicates(!List.HideDuplicates());
    case kMenuDeepScan:
        return mnuDeepScanClick();
    case kMenuExit:
        return Exit1Click();
    case kMenuHelp:
        return mnuHelpClick();
    case kMenuAbout:
        return mnuAboutClick();
    case IDOK: // Enter, from the keyboard handling of the message loop
        return OnEnterKey();
    }
}

void TfrmMain::OnNotify(NMHDR& header) {
    if (header.hwndFrom != lvFoundEmails_.Handle())
        return;
    switch (header.code) {
    case LVN_GETDISPINFOA:
        return lvFoundEmailsGetDisplayInfo(reinterpret_cast<NMLVDISPINFOA&>(header));
    case LVN_GETDISPINFOW: // the list of the NT family: its texts in UTF-16
        return lvFoundEmailsGetDisplayInfo(reinterpret_cast<NMLVDISPINFOW&>(header));
    case LVN_ITEMCHANGED: {
        const NMLISTVIEW& change = reinterpret_cast<const NMLISTVIEW&>(header);
        if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED))
            lvFoundEmailsSelectionChange(change.iItem, change.uNewState & LVIS_SELECTED);
        return;
    }
    case LVN_ODSTATECHANGED: // a range of rows at once; rare in a single-selection list
        return lvFoundEmailsSelectionChange(lvFoundEmails_.Selected(), true);
    case LVN_COLUMNCLICK:
        return lvFoundEmailsColumnClick(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
    }
}

// Labels and group boxes stand on the window's button-face background.
LRESULT TfrmMain::OnControlColour(HDC dc) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TfrmMain::OnDestroy() {
    if (ilIcons)
        ImageList_Destroy(ilIcons);
    if (ilToolPictures)
        ImageList_Destroy(ilToolPictures);
    if (Font)
        DeleteObject(Font);
    ilIcons = ilToolPictures = nullptr;
    Font = nullptr;
    Detach();
    if (QuitOnDestroy)
        PostQuitMessage(0);
}

// Focusable controls are made first, in keyboard order (lvFoundEmails, the filter's controls, the
// preview, the drive box); group boxes, labels and tool buttons, which take no focus, come after them.
// The controls are placed, and given their font and pictures, for the window's DPI once they all exist.
void TfrmMain::CreateControls() {
    CreateFoundEmailsList();
    CreateFilterControls();
    CreatePreview();
    CreateDriveBox();
    CreateToolButtons();
    CreateStatusLine();
    ApplyDpi(WindowDpi(Handle_));
}

void TfrmMain::CreateImageLists() {
    ilIcons = MakeImageList(kListPictures, 5, ScaleForDpi(kListPictureSize, Dpi));
    const int tools[] = {kToolScanIcon, kToolSelectAllIcon, kToolDeselectAllIcon, kToolSaveIcon};
    ilToolPictures = MakeImageList(tools, 4, ScaleForDpi(kToolPictureSize, Dpi));
}

HIMAGELIST TfrmMain::MakeImageList(const int* iconIds, int count, int size) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, count, 0);
    for (int k = 0; k < count; ++k) {
        HICON icon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(iconIds[k]), IMAGE_ICON, size, size, 0));
        ImageList_AddIcon(list, icon);
        DestroyIcon(icon);
    }
    return list;
}

// Everything that depends on the DPI: the font, the pictures and the places. Run when the window is made and
// when it moves to a monitor of another DPI.
void TfrmMain::ApplyDpi(UINT dpi) {
    Dpi = dpi;
    HFONT oldFont = Font;
    HIMAGELIST oldIcons = ilIcons;
    HIMAGELIST oldToolPictures = ilToolPictures;
    Font = CreateUiFont(Dpi);
    CreateImageLists();
    ApplyFontToChildren(Handle_, Font);
    SendMessageA(cbDrives_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ilIcons));
    SendMessageA(cbDrives_, CB_SETITEMHEIGHT, 0, ScaleForDpi(kListPictureSize, Dpi));
    SendMessageA(lvFoundEmails_.Handle(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(ilIcons));
    SendMessageA(lvFoundEmails_.Handle(), LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(ilIcons));
    const int picture = ScaleForDpi(kToolPictureSize, Dpi);
    for (HWND bar : ToolButtons) {
        SendMessageA(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ilToolPictures));
        SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELONG(picture, picture));
        SendMessageA(bar, TB_SETBUTTONSIZE, 0,
                     MAKELONG(ScaleForDpi(kToolButtonWidth, Dpi), ScaleForDpi(kToolButtonHeight, Dpi)));
    }
    if (oldFont)
        DeleteObject(oldFont);
    if (oldIcons)
        ImageList_Destroy(oldIcons);
    if (oldToolPictures)
        ImageList_Destroy(oldToolPictures);
    LayoutControls();
}

void TfrmMain::LayoutControls() {
    RECT client;
    GetClientRect(Handle_, &client);
    TMainLayout layout(Dpi, {client.right, client.bottom});
    for (const TControlPlace& place : TMainLayout::Places()) {
        RECT at = layout.Place(place);
        MoveWindow(GetDlgItem(Handle_, place.Id), at.left, at.top, at.right - at.left, at.bottom - at.top, FALSE);
    }
    SizeColumns();
    // The window erases its own background under the controls (it has no WS_CLIPCHILDREN, for the group boxes'
    // sake): it is painted first, then every control over it, or an erase of the newly shown area would wipe
    // a control that had already painted there.
    if (IsWindowVisible(Handle_))
        RedrawWindow(Handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Item Num fits six digits beside the check box and picture, and its heading the sort arrow; Date a usual date.
// From, To and Subject share what is left: From and To three tenths each, up to what a usual "Name <address>"
// needs, Subject the rest.
void TfrmMain::SizeColumns() {
    HWND list = lvFoundEmails_.Handle();
    auto textWidth = [list](const char* text) {
        return static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
    };
    const int margins = ScaleForDpi(12, Dpi);
    const int itemNum = std::max({ScaleForDpi(kColumns[0].Width, Dpi),
                                  2 * ScaleForDpi(kListPictureSize, Dpi) + textWidth(kSixDigits) + margins,
                                  textWidth(kColumns[0].Caption) + ScaleForDpi(kSortArrowRoom, Dpi) + margins});
    const int date = ScaleForDpi(kColumns[kDateColumn].Width, Dpi) + textWidth(kUsualDate);
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, itemNum);
    SendMessageA(list, LVM_SETCOLUMNWIDTH, kDateColumn, date);
    int used = itemNum + date;
    if (List.HideDuplicates()) {
        const int copies = ScaleForDpi(kCopiesWidth, Dpi);
        SendMessageA(list, LVM_SETCOLUMNWIDTH, TMessageList::kCopiesColumn, copies);
        used += copies;
    }
    // What the list shows beside a vertical scroll bar, which it has as soon as rows fill it.
    RECT client;
    GetClientRect(list, &client);
    const int room = client.right - used -
                     MulDiv(GetSystemMetrics(SM_CXVSCROLL), static_cast<int>(Dpi), static_cast<int>(SystemDpi()));
    const int address = std::max(ScaleForDpi(kColumns[2].Width, Dpi),
                                  std::min(room * 3 / 10, textWidth(kUsualAddress) + margins));
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 2, address);
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 3, address);
    SendMessageA(list, LVM_SETCOLUMNWIDTH, kSubjectColumn,
                 std::max(ScaleForDpi(kColumns[kSubjectColumn].Width, Dpi), room - 2 * address));
}

// The least size holds the layout's least client area inside the frame the window has now.
void TfrmMain::OnGetMinMaxInfo(MINMAXINFO& info) const {
    RECT window, client;
    if (!GetWindowRect(Handle_, &window) || !GetClientRect(Handle_, &client))
        return;
    const SIZE least = TMainLayout(Dpi, {}).MinClient();
    // Never more than the screen's work area: at a large scale the layout's least size may not fit, and the
    // window must still fit when maximised (the list and the preview then shrink).
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const POINT full = {least.cx + (window.right - window.left) - client.right,
                        least.cy + (window.bottom - window.top) - client.bottom};
    info.ptMinTrackSize = {std::min<LONG>(full.x, work.right - work.left),
                           std::min<LONG>(full.y, work.bottom - work.top)};
    // A move to a monitor of another scale may still ask for the whole layout.
    info.ptMaxTrackSize = {std::max(info.ptMaxTrackSize.x, full.x), std::max(info.ptMaxTrackSize.y, full.y)};
}

// Per-monitor DPI awareness: the window moved to a monitor of another DPI; Windows suggests its new frame.
void TfrmMain::OnDpiChanged(UINT dpi, const RECT& suggested) {
    ApplyDpi(dpi);
    SetWindowPos(Handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::CreateToolButtons() {
    CreateToolButton(kIdScan, "Scan", 0);
    CreateToolButton(kIdSelectAll, "Quick Select All", 1);
    CreateToolButton(kIdDeselectAll, "Quick Deselect All", 2);
    CreateToolButton(kIdSaveEmail, "Export Selected", 3);
}

// A tool button is a one-button flat toolbar: picture above caption, and it never takes the focus.
HWND TfrmMain::CreateToolButton(int id, const char* caption, int picture) {
    HWND bar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "",
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                               0, 0, 0, 0, Handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleA(nullptr), nullptr);
    SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ilToolPictures));
    TBBUTTON button = {};
    button.iBitmap = picture;
    button.idCommand = id;
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON;
    button.iString = reinterpret_cast<INT_PTR>(caption);
    SendMessageA(bar, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
    ToolButtons.push_back(bar);
    return bar;
}

void TfrmMain::CreateDriveBox() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Every control is placed by LayoutControls (TMainLayout's places).
    cbDrives_ =
        CreateWindowExA(0, WC_COMBOBOXEXA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0,
                        0, 0, Handle_, reinterpret_cast<HMENU>(kIdDrives), instance, nullptr);
    CreateWindowExA(0, "BUTTON", "Select Drive To Scan", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, 0, 0, 0,
                    0, Handle_, reinterpret_cast<HMENU>(kIdDriveGroup), instance, nullptr);
}

void TfrmMain::CreateFilterControls() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The filter's controls stand inside the "Filter" group box but are the window's own children, so that
    // their notifications come here.
    // A keyword in any script can be pasted into the box on the NT family.
    txtFilter_ = TUnicodeUi::CreateControl(WS_EX_CLIENTEDGE, "EDIT", "EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                           Handle_, kIdFilterText);
    btnApplyFilter_ = CreateWindowExA(0, "BUTTON", "Apply", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                                      0, Handle_, reinterpret_cast<HMENU>(kIdApplyFilter), instance, nullptr);
    btnClearFilter_ = CreateWindowExA(0, "BUTTON", "Clear", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                                      0, Handle_, reinterpret_cast<HMENU>(kIdClearFilter), instance, nullptr);
    EnableWindow(btnClearFilter_, FALSE);
    NarrowingBar.Create(Handle_);
    CreateWindowExA(0, "STATIC", "Keyword", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 0, Handle_,
                    reinterpret_cast<HMENU>(kIdKeywordLabel), instance, nullptr);
    CreateWindowExA(0, "BUTTON", "Filter Emails", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, 0, 0, 0, 0,
                    Handle_, reinterpret_cast<HMENU>(kIdFilterGroup), instance, nullptr);
}

void TfrmMain::CreateFoundEmailsList() {
    // Owner data: the list holds no rows of its own; it asks for each cell it paints (LVN_GETDISPINFO), so a
    // million rows cost the list nothing and fill at once.
    // On the NT family a Unicode list, which asks for its texts in UTF-16 (LVN_GETDISPINFOW).
    HWND list = TUnicodeUi::CreateControl(
        WS_EX_CLIENTEDGE, WC_LISTVIEWA, WC_LISTVIEWA,
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA, Handle_,
        kIdFoundEmails);
    SendMessageA(list, CCM_SETUNICODEFORMAT, TUnicodeUi::Wide(), 0);
    lvFoundEmails_ = TListView(list);
    // Double buffering (common controls 6; older versions ignore the bit) keeps the list from flickering.
    constexpr DWORD kDoubleBuffer = 0x00010000; // LVS_EX_DOUBLEBUFFER
    DWORD extended = LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | kDoubleBuffer;
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    // The ticks are the window's: the list asks for them with the rest of a row.
    SendMessageA(list, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
    int index = 0;
    for (const TColumn& column : kColumns)
        lvFoundEmails_.AddColumn(index++, column.Caption, column.Width);
    lvFoundEmailsHook.Attach(
        list, [this](UINT msg, WPARAM wParam, LPARAM lParam) { return FoundEmailsMessage(msg, wParam, lParam); });
}

// An owner-data list keeps no ticks: a click on a check box, the space bar and LVM_SETITEMSTATE with a
// check state (as anyone may send it) are turned into changes of the window's ticks here, before the list
// would handle them in its own way (which differs between versions of the control).
LRESULT TfrmMain::FoundEmailsMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND list = lvFoundEmails_.Handle();
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        LVHITTESTINFO hit = {};
        hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        // A full-row hit on another cell reports all the "on item" bits at once; only the check box reports this one.
        if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) {
            ToggleTick(hit.iItem);
            return 0;
        }
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            ToggleTick(static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)));
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == ' ')
            return 0;
        break;
    case LVM_SETITEMSTATE: {
        const LVITEMA* change = reinterpret_cast<const LVITEMA*>(lParam);
        if (!change || !(change->stateMask & LVIS_STATEIMAGEMASK))
            break;
        SetTicks(static_cast<int>(wParam), (change->state & LVIS_STATEIMAGEMASK) == kTickedImage);
        LVITEMA rest = *change;
        rest.stateMask &= ~LVIS_STATEIMAGEMASK;
        if (rest.stateMask == 0)
            return TRUE;
        return lvFoundEmailsHook.CallBase(msg, wParam, reinterpret_cast<LPARAM>(&rest));
    }
    }
    return lvFoundEmailsHook.CallBase(msg, wParam, lParam);
}

void TfrmMain::CreatePreview() {
    ReadingView.Create(Handle_);
    auto attach = [this](HWND text) {
        txtmsgbody_ = text;
        txtmsgbodyHook.Attach(txtmsgbody_, [this](UINT msg, WPARAM wParam, LPARAM lParam) {
            return PreviewControlMessage(msg, wParam, lParam);
        });
    };
    attach(ReadingView.Text());
    ReadingView.SetTextReplaced(attach);
}

// The rich edit asks for Tab and for every key in a dialog; without that, Tab moves the focus on to the next
// control, and arriving by Tab does not select the whole body.
LRESULT TfrmMain::PreviewControlMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = txtmsgbodyHook.CallBase(msg, wParam, lParam);
    if (msg == WM_GETDLGCODE)
        result &= ~(DLGC_WANTTAB | DLGC_WANTMESSAGE | DLGC_HASSETSEL | DLGC_WANTALLKEYS);
    return result;
}

void TfrmMain::CreateStatusLine() {
    // Under the preview, across the window; placed by the layout, not by the control itself.
    // Unicode on the NT family, so that a keyword in any script shows in it.
    sbStatus_ = TUnicodeUi::CreateControl(0, STATUSCLASSNAMEA, STATUSCLASSNAMEA,
                                          WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                                          Handle_, kIdStatus);
}

void TfrmMain::FormCreate() {
    TGetDrives getDrives;
    Drives = getDrives.ListDrives([this](const std::string& root) { AddDriveItem(root, kDrivePicture); });
    ListedDrives = Drives.size();
    ShowStatus();
    if (SendMessageA(cbDrives_, CB_GETCOUNT, 0, 0) > 0)
        SendMessageA(cbDrives_, CB_SETCURSEL, 0, 0);
    // Spool files of a run that ended without cleaning up (a crash, a power cut).
    TFileSpool::RemoveLeftovers();
}

void TfrmMain::AddDriveItem(const std::string& caption, int picture) {
    COMBOBOXEXITEMA item = {};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = -1; // at the end
    item.pszText = const_cast<char*>(caption.c_str());
    item.iImage = picture;
    item.iSelectedImage = picture;
    SendMessageA(cbDrives_, CBEM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // The drop-down is as wide as its widest item (picture and margins included), up to the screen's width.
    HWND combo = reinterpret_cast<HWND>(SendMessageA(cbDrives_, CBEM_GETCOMBOCONTROL, 0, 0));
    const int width = TextWidth(cbDrives_, caption) + ScaleForDpi(kListPictureSize + 32, Dpi);
    const int current = static_cast<int>(SendMessageA(combo, CB_GETDROPPEDWIDTH, 0, 0));
    if (combo && width > current)
        SendMessageA(combo, CB_SETDROPPEDWIDTH, std::min(width, GetSystemMetrics(SM_CXSCREEN)), 0);
}

bool TfrmMain::AddDiskImage(const std::string& path) {
    for (size_t i = 0; i < Drives.size(); ++i) {
        if (Drives[i] == path) {
            SendMessageA(cbDrives_, CB_SETCURSEL, i, 0);
            return true;
        }
    }
    // Opened once now, so that an image the scan could not read never joins the drive box.
    try {
        TPathVolumeSource image(path, 512);
    } catch (const TVolumeError& error) {
        ShowBox(error.what(), MB_ICONERROR);
        return false;
    }
    AddDriveItem(ImageCaption(path, false), kImageFilePicture);
    Drives.push_back(path);
    SendMessageA(cbDrives_, CB_SETCURSEL, Drives.size() - 1, 0);
    return true;
}

// An opened image's item in the drive box; one whose file is gone says so, and stays chosen until the user
// chooses another item: the box never moves on to a drive by itself.
bool TfrmMain::MarkDiskImage(const std::string& path, bool missing) {
    for (size_t i = ListedDrives; i < Drives.size(); ++i) {
        if (Drives[i] != path)
            continue;
        const std::string caption = ImageCaption(path, missing);
        COMBOBOXEXITEMA item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = static_cast<INT_PTR>(i);
        item.pszText = const_cast<char*>(caption.c_str());
        SendMessageA(cbDrives_, CBEM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        return true;
    }
    return false;
}

void TfrmMain::mnuOpenImageClick() {
    char path[MAX_PATH + 1] = {};
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = Handle_;
    dialog.lpstrFilter = "Disk images (*.img;*.dd;*.raw;*.bin;*.iso)\0*.img;*.dd;*.raw;*.bin;*.iso\0"
                         "All files (*.*)\0*.*\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof(path);
    dialog.lpstrTitle = "Open Disk Image";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameA(&dialog))
        AddDiskImage(path);
}

void TfrmMain::mnuDeepScanClick() {
    DeepScan = !DeepScan;
    CheckMenuItem(GetMenu(Handle_), kMenuDeepScan, MF_BYCOMMAND | (DeepScan ? MF_CHECKED : MF_UNCHECKED));
}

void TfrmMain::mnuAboutClick() {
    const std::string text = std::string("Ostrevan ") + OSTREVAN_VERSION +
                             "\r\n\r\nFinds the text of e-mail messages in the raw sectors of a disk volume, deleted "
                             "ones included, and saves them as .eml files.";
    MessageBoxA(Handle_, text.c_str(), "About Ostrevan", MB_OK | MB_ICONINFORMATION);
}

// As the close box: during a scan or an export, it cancels the work and closes the window once it has stopped.
void TfrmMain::Exit1Click() {
    SendMessageA(Handle_, WM_CLOSE, 0, 0);
}

// Enter in the keyword box applies the filter; on a focused push button it presses that button.
void TfrmMain::OnEnterKey() {
    HWND focus = GetFocus();
    if (focus == txtFilter_ || focus == NarrowingBar.SinceBox() || focus == NarrowingBar.UntilBox() ||
        focus == NarrowingBar.FieldBox())
        btnApplyFilterClick();
    else if (focus == btnApplyFilter_ || focus == btnClearFilter_)
        SendMessageA(focus, BM_CLICK, 0, 0);
}

void TfrmMain::sbScanClick() {
    LRESULT selected = SendMessageA(cbDrives_, CB_GETCURSEL, 0, 0);
    if (selected < 0 || static_cast<size_t>(selected) >= Drives.size())
        return;
    ScanDrive(Drives[selected]);
}

// The spool is made and the volume opened before anything changes, so that a scan that cannot start leaves
// the list as it was. Once the walk starts, the last scan's messages and spool file are dropped. A spool that
// cannot take more stops the walk; the messages stored until then are listed.
void TfrmMain::ScanDrive(const std::string& root) {
    TFoundMessages found(std::make_unique<TFileSpool>(SpoolFolder, SpoolLimit));
    TScanRequest request;
    request.Source = root;
    request.Mode = DeepScan ? TScanMode::Deep : TScanMode::Standard;
    request.Threads = 1; // the walk runs on this thread, whose pump keeps the windows alive
    TScanSummary summary;
    summary.Source = root;
    summary.Mode = request.Mode;
    std::string spoolFailure;
    std::string refusal; // the drive's volume refused for lack of rights
    bool started = false;
    {
        TBusyWindow busy(Handle_, kUsableWhileBusy);
        bool cancel = false;
        TActiveScan active(ActiveScan, cancel);
        std::unique_ptr<TScanSession> session = OpenScan(std::move(request), refusal);
        started = session != nullptr;
        if (session) {
            List.SetMessages(TFoundMessages());
            Scanned = false;
            ShowRows();
            const DWORD started = GetTickCount();
            const TScanResult result = RunScan(*session, root, found, cancel, spoolFailure);
            summary.Seconds = (GetTickCount() - started) / 1000.0;
            summary.Stopped = !spoolFailure.empty();
            summary.Cancelled = result.End == ::TScanEnd::Cancelled;
            summary.SectorCount = result.SectorCount;
            summary.Sectors = result.SectorsWalked;
            summary.Unreadable = result.UnreadableSectors;
        }
    }
    if (!refusal.empty())
        return OfferAdministratorRestart(root, refusal);
    if (!started) // said why already; the list stays as it was
        return;
    if (summary.Mode == TScanMode::Deep) // a deep scan finds the same text in many places
        SetHideDuplicates(true);
    List.SetMessages(std::move(found));
    LastScan = summary;
    Scanned = true;
    ShowRows();
    if (CloseAfterScan) { // a close request came during the scan: now the window closes
        PostMessageA(Handle_, WM_CLOSE, 0, 0);
        return;
    }
    if (!spoolFailure.empty())
        ShowBox("The scan of " + root + " stopped early: " + spoolFailure + "\r\n\r\nThe " +
                    CountOfMessages(List.Messages().Size()) + " found until then are listed.",
                MB_ICONERROR);
    if (summary.Unreadable > 0)
        ReportUnreadableSectors(root, summary.Unreadable);
}

// The session of one scan, its volume opened and measured. Null when it cannot start for a reason the user can
// act on: a drive's volume needs administrator rights (`refusal` then holds the system's words), or an opened
// image's file is gone (said in a box; its item stays, marked missing). Other failures are raised.
std::unique_ptr<TScanSession> TfrmMain::OpenScan(TScanRequest request, std::string& refusal) {
    const std::string root = request.Source;
    try {
        if (ScanRequestHook)
            ScanRequestHook(request);
        auto session = std::make_unique<TScanSession>(std::move(request), &Pump);
        MarkDiskImage(root, false); // a file that came back
        return session;
    } catch (const TVolumeError& error) {
        if (NeedsAdministrator(root, error)) {
            refusal = error.what();
            return nullptr;
        }
        if (FileIsGone(root) && MarkDiskImage(root, true)) {
            ShowBox("The disk image " + root +
                        " is missing: it was moved, renamed or deleted since it was opened. Nothing was scanned; "
                        "the list still shows what the last scan found.\r\n\r\nOpen it where it is now with File > "
                        "Open Disk Image, or choose another drive.",
                    MB_ICONERROR);
            return nullptr;
        }
        throw;
    }
}

// Walks the volume into `found` with the progress window up; a spool that could not take a message (or its
// last buffer) leaves its reason in `spoolFailure`.
TScanResult TfrmMain::RunScan(TScanSession& session, const std::string& root, TFoundMessages& found, bool& cancel,
                              std::string& spoolFailure) {
    TScanResult result;
    {
        TDesktopScanSink sink(found, cancel, Handle_, root, session.SectorSize(), session.SectorCount());
        result = session.Run(sink);
        spoolFailure = sink.SpoolFailure();
    }
    if (spoolFailure.empty()) {
        try {
            found.Flush();
        } catch (const TSpoolError& error) {
            found.DropUnstored();
            spoolFailure = error.what();
        }
    }
    return result;
}

// Reading a drive needs rights the program was not started with: it says so and offers to start again as
// administrator with the same drive chosen. No, or no from Windows' own question, leaves everything as it was.
void TfrmMain::OfferAdministratorRestart(const std::string& root, const std::string& refusal) {
    const std::string text = "Ostrevan needs administrator rights to read drive " + root +
                             " sector by sector, and it was started without them.\r\n(" + refusal +
                             ")\r\n\r\nStart Ostrevan again as administrator, with " + root +
                             " chosen? This window then closes, and what it lists now is not kept.\r\n\r\n"
                             "Disk image files need no such rights.";
    if (MessageBoxA(Handle_, text.c_str(), Application.Title().c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    unsigned long error = 0;
    if (!Restarter(Handle_, DriveArgument(root), error)) {
        if (error != ERROR_CANCELLED)
            ShowBox("Ostrevan could not be started again as administrator: " + SystemErrorText(error), MB_ICONERROR);
        return;
    }
    PostMessageA(Handle_, WM_CLOSE, 0, 0);
}

bool TfrmMain::SelectDrive(const std::string& root) {
    for (size_t i = 0; i < Drives.size(); ++i) {
        if (EqualsAsciiNoCase(Drives[i], root)) {
            SendMessageA(cbDrives_, CB_SETCURSEL, i, 0);
            return true;
        }
    }
    return false;
}

void TfrmMain::CancelScan() {
    if (ActiveScan)
        *ActiveScan = true;
}

std::string TfrmMain::Keyword() const {
    return TUnicodeUi::Text(txtFilter_);
}

void TfrmMain::ShowRows() {
    HWND list = lvFoundEmails_.Handle();
    SelectedRow = -1;
    LVITEMA none = {};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    lvFoundEmailsHook.CallBase(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    SendMessageA(list, LVM_SETITEMCOUNT, List.RowCount(), 0);
    if (List.RowCount() > 0)
        SendMessageA(list, LVM_ENSUREVISIBLE, 0, FALSE); // the list shows its first row
    InvalidateRect(list, nullptr, TRUE);
    ShowPreview(-1);
    ShowSortArrows();
    ShowStatus();
}

// The cells' texts are UTF-8: in UTF-16 for the list of the NT family, in the ANSI code page for that of 9x.
template <typename TDisplayInfo> void TfrmMain::lvFoundEmailsGetDisplayInfo(TDisplayInfo& info) const {
    auto& item = info.item;
    if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= List.RowCount())
        return;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const std::string utf8 = List.CellText(item.iItem, item.iSubItem);
        using TChar = std::remove_pointer_t<decltype(item.pszText)>;
        std::basic_string<TChar> text;
        if constexpr (sizeof(TChar) == 1)
            text = TUnicodeUi::ToAnsi(utf8);
        else
            text = TUnicodeUi::ToWide(utf8);
        const size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
        std::copy(text.data(), text.data() + length, item.pszText);
        item.pszText[length] = 0;
    }
    if (item.mask & LVIF_IMAGE)
        item.iImage = kMessagePicture;
    if (item.mask & LVIF_STATE) {
        item.state = (item.state & ~LVIS_STATEIMAGEMASK) | (List.Ticked(item.iItem) ? kTickedImage : kUntickedImage);
        item.stateMask |= LVIS_STATEIMAGEMASK;
    }
}

void TfrmMain::ReportUnreadableSectors(const std::string& root, uint64_t count) const {
    std::string text = std::to_string(count) + (count == 1 ? " sector" : " sectors") + " of " + root +
                       " could not be read and " + (count == 1 ? "was" : "were") +
                       " skipped. Messages stored there cannot be recovered.";
    ShowBox(text, MB_ICONWARNING);
}

// Ticks `row` or takes its tick away; -1 does it to every row.
void TfrmMain::SetTicks(int row, bool ticked) {
    if (row == -1) {
        List.SetAllTicked(ticked);
        InvalidateRect(lvFoundEmails_.Handle(), nullptr, FALSE);
    } else if (List.MessageOfRow(row) >= 0) {
        List.SetTicked(row, ticked);
        SendMessageA(lvFoundEmails_.Handle(), LVM_REDRAWITEMS, row, row);
    }
    ShowStatus();
}

void TfrmMain::ToggleTick(int row) {
    if (List.MessageOfRow(row) >= 0)
        SetTicks(row, !List.Ticked(row));
}

void TfrmMain::ShowPreview(int message) {
    if (message == PreviewMessage)
        return;
    PreviewMessage = message;
    ReadingView.Show(List.Messages(), message);
}

// View > Message Source: the stored text unchanged instead of the text as read.
void TfrmMain::mnuMessageSourceClick() {
    ReadingView.SetSource(!ReadingView.Source());
    CheckMenuItem(GetMenu(Handle_), kMenuMessageSource, MF_BYCOMMAND | (ReadingView.Source() ? MF_CHECKED : MF_UNCHECKED));
}

void TfrmMain::SaveAttachmentClick() {
    const TReadingView::TSaveOutcome outcome = ReadingView.SaveAttachment(Handle_);
    if (!outcome.Text.empty())
        ShowBox(TUnicodeUi::ToAnsi(outcome.Text), outcome.Written ? MB_ICONINFORMATION : MB_ICONERROR);
}

// View > Hide Duplicates: each full text listed once, at its first place, with a Copies column.
void TfrmMain::SetHideDuplicates(bool hide) {
    CheckMenuItem(GetMenu(Handle_), kMenuHideDuplicates, MF_BYCOMMAND | (hide ? MF_CHECKED : MF_UNCHECKED));
    HWND list = lvFoundEmails_.Handle();
    const bool shown = SendMessageA(reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0) >
                       TMessageList::kCopiesColumn;
    if (hide && !shown)
        lvFoundEmails_.AddColumn(TMessageList::kCopiesColumn, "Copies", ScaleForDpi(kCopiesWidth, Dpi));
    else if (!hide && shown)
        SendMessageA(list, LVM_DELETECOLUMN, TMessageList::kCopiesColumn, 0);
    if (hide == List.HideDuplicates())
        return SizeColumns();
    const int selected = List.MessageOfRow(SelectedRow);
    List.SetHideDuplicates(hide);
    ShowRows();
    SizeColumns();
    if (const int row = List.RowOfMessage(selected); row >= 0) {
        lvFoundEmails_.Select(row);
        SendMessageA(list, LVM_ENSUREVISIBLE, row, FALSE);
    }
}

// The preview follows the selection, whatever moved it: a click, the arrow keys, Home and End, a sort. The
// selected row is followed from the list's notifications: asking the list for it costs a look at every row
// before it.
void TfrmMain::lvFoundEmailsSelectionChange(int row, bool selected) {
    if (selected)
        SelectedRow = row;
    else if (row == -1 || row == SelectedRow)
        SelectedRow = -1;
    ShowPreview(List.MessageOfRow(SelectedRow));
}

// A column's first click sorts it ascending, the next reverses it. The selected message stays selected.
void TfrmMain::lvFoundEmailsColumnClick(int column) {
    if (column < 0 || column >= TMessageList::kColumnCount)
        return;
    const int selected = List.MessageOfRow(SelectedRow);
    List.SortBy(column);
    const int row = List.RowOfMessage(selected);
    if (row >= 0) {
        lvFoundEmails_.Select(row);
        SendMessageA(lvFoundEmails_.Handle(), LVM_ENSUREVISIBLE, row, FALSE);
    }
    InvalidateRect(lvFoundEmails_.Handle(), nullptr, FALSE);
    ShowSortArrows();
}

// Common controls 6 draws an arrow in the heading of the sorted column; older versions ignore the flags.
void TfrmMain::ShowSortArrows() {
    HWND header = reinterpret_cast<HWND>(SendMessageA(lvFoundEmails_.Handle(), LVM_GETHEADER, 0, 0));
    constexpr int kSortUp = 0x0400, kSortDown = 0x0200; // HDF_SORTUP, HDF_SORTDOWN
    for (int column = 0; column < TMessageList::kColumnCount; ++column) {
        HDITEMA item = {};
        item.mask = HDI_FORMAT;
        SendMessageA(header, HDM_GETITEMA, column, reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(kSortUp | kSortDown);
        if (column == List.SortColumn())
            item.fmt |= List.SortAscending() ? kSortUp : kSortDown;
        SendMessageA(header, HDM_SETITEMA, column, reinterpret_cast<LPARAM>(&item));
    }
}

// What the last scan found, where, by which rules, how far and how fast; then what the list shows of it.
void TfrmMain::ShowStatus() {
    if (!Scanned) {
        SetWindowTextA(sbStatus_, kStartHint);
        return;
    }
    // The whole text when it fits the line; else the source's folders give way to "...", the first ones first.
    std::string text = StatusText(LastScan.Source);
    const std::string& source = LastScan.Source;
    for (size_t cut = source.find('\\', 3);
         TextWidth(sbStatus_, TUnicodeUi::ToAnsi(text)) > StatusRoom() && cut != std::string::npos;
         cut = source.find('\\', cut + 1))
        if (cut > 3)
            text = StatusText(source.substr(0, 3) + "..." + source.substr(cut));
    TUnicodeUi::SetText(sbStatus_, text);
}

// What the last scan found, where, by which rules, how far and how fast; then what the list shows of it. UTF-8 (the
// source's path is ANSI, the filter's words UTF-8).
std::string TfrmMain::StatusText(const std::string& ansiSource) const {
    const std::string source = TUnicodeUi::FromAnsi(ansiSource);
    const size_t found = List.Messages().Size();
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.1f", LastScan.Seconds);
    const std::string deep = LastScan.Mode == TScanMode::Deep ? "deep scan, " : "";
    const std::string facts =
        LastScan.Cancelled
            ? " (" + deep + "cancelled after " + std::to_string(LastScan.Sectors) + " of " +
                  std::to_string(LastScan.SectorCount) + " sectors, " +
                  std::to_string(LastScan.SectorCount ? LastScan.Sectors * 100 / LastScan.SectorCount : 0) + " %; " +
                  std::to_string(LastScan.Unreadable) + " unreadable, " + seconds + " seconds)"
            : " (" + deep + std::to_string(LastScan.Sectors) + " sectors scanned, " +
                  std::to_string(LastScan.Unreadable) + " unreadable, " + seconds + " seconds)";
    std::string text;
    if (found == 0) {
        text = "No messages were found on " + source + facts;
        if (LastScan.Mode == TScanMode::Standard && !LastScan.Cancelled)
            text += "; Deep Scan (Scan menu) also looks inside mailbox files and other stored forms";
    } else {
        text = CountOfMessages(found) + " found on " + source + facts;
    }
    if (LastScan.Stopped)
        text += "; the scan stopped early, after " + std::to_string(LastScan.Sectors) + " of " +
                std::to_string(LastScan.SectorCount) + " sectors: the spool file could not take more";
    if (List.FilterOn())
        text += ". " + std::to_string(List.RowCount()) + " of " + std::to_string(found) +
                " listed: " + List.Filter().Description();
    if (const size_t ticked = List.TickedCount(); ticked > 0) {
        text += ". " + std::to_string(ticked) + " ticked";
        if (const size_t hidden = List.HiddenTickedCount(); hidden > 0)
            text += " (" + std::to_string(hidden) +
                    (List.FilterOn() ? " hidden by the filter, not exported)" : " hidden as duplicates, not exported)");
    }
    return text;
}

// The width of `text` in `window`'s font, in pixels.
int TfrmMain::TextWidth(HWND window, const std::string& text) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

// What the status line shows of a text: its width less its borders' and the sizing grip's.
int TfrmMain::StatusRoom() const {
    RECT client;
    GetClientRect(sbStatus_, &client);
    return client.right - ScaleForDpi(12, Dpi);
}

void TfrmMain::sbSelectAllClick() {
    SetTicks(-1, true);
}

void TfrmMain::sbDeselectAllClick() {
    SetTicks(-1, false);
}

// The keyword box and Apply stay usable while a filter is on (another keyword filters anew); Clear only then.
// A button that goes grey hands the keyboard focus to the keyword box.
void TfrmMain::SetFilterState(bool on) {
    if (!on && GetFocus() == btnClearFilter_)
        SetFocus(txtFilter_);
    EnableWindow(btnClearFilter_, on);
}

// Apply and Clear filter the messages already found: only Scan reads the volume. The rows keep their sort and
// the messages their ticks. Apply with an empty keyword clears a filter that is on, or says what to type.
void TfrmMain::btnApplyFilterClick() {
    TListFilter filter;
    std::string problem;
    HWND wrongBox = nullptr;
    if (!NarrowingBar.MakeFilter(Keyword(), filter, problem, wrongBox)) {
        SetWindowTextA(sbStatus_, problem.c_str());
        SetFocus(wrongBox);
        SendMessageA(wrongBox, EM_SETSEL, 0, -1);
        return;
    }
    if (filter.Empty()) {
        if (List.FilterOn())
            return btnClearFilterClick();
        SetWindowTextA(sbStatus_, kKeywordHint);
        SetFocus(txtFilter_);
        return;
    }
    List.ApplyFilter(filter);
    SetFilterState(true);
    ShowRows();
}

void TfrmMain::btnClearFilterClick() {
    if (!List.FilterOn())
        return;
    List.ClearFilter();
    SetFilterState(false);
    ShowRows();
}

void TfrmMain::mnuHelpClick() {
    SHELLEXECUTEINFOA execute = {};
    execute.cbSize = sizeof(execute);
    execute.fMask = SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = "open";
    execute.lpFile = HelpFile.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&execute)) {
        DWORD error = GetLastError();
        ShowBox("The help page " + HelpFile + " could not be opened: " + SystemErrorText(error), MB_ICONERROR);
    }
}

// The ticked rows that are listed, top to bottom as the list shows them now; each file is named after its
// message's Item Num, so that a name holds the same message whatever the sort.
std::vector<TExportItem> TfrmMain::TickedRows() const {
    std::vector<TExportItem> items;
    for (uint32_t message : List.TickedMessages())
        items.push_back({message, message});
    return items;
}

void TfrmMain::sbSaveEmailClick() {
    std::vector<TExportItem> items = TickedRows();
    if (items.empty()) {
        ShowBox(List.RowCount() == 0 ? kNothingListed : kNothingTicked, MB_ICONINFORMATION);
        return;
    }
    std::string folder =
        FolderPicker(Application.Handle(), "Select Where To Save Recovered Emails", Settings.LastExportFolder(), true);
    if (folder.empty())
        return;
    Settings.SetLastExportFolder(folder);
    if (const DWORD error = ProbeFolder(folder); error != 0) {
        ShowBox("Cannot Write To Output Folder ,Please Select A Writeable Folder\r\n\r\n" + folder + ": " +
                    SystemErrorText(error),
                MB_ICONERROR);
        return;
    }
    TExportOutcome outcome;
    {
        TBusyWindow busy(Handle_, kUsableWhileBusy);
        bool cancel = false;
        TActiveScan active(ActiveScan, cancel);
        TExportRun run(Handle_, Pump, folder, items.size(), cancel);
        outcome = ExportMessages(
            folder, items,
            [this](size_t index, std::string& text, std::string& error) {
                try {
                    text = List.Messages().FullText(index); // from the spool file
                    return true;
                } catch (const std::exception& failure) {
                    error = failure.what();
                    return false;
                }
            },
            run.Callback());
    }
    if (CloseAfterScan) { // a close request came during the export: what was written stays, the window closes
        PostMessageA(Handle_, WM_CLOSE, 0, 0);
        return;
    }
    ReportExport(folder, items.size(), outcome);
}

// File > Export Selected as Mailbox: the ticked messages, in the order the list shows them, as one new mailbox.
void TfrmMain::mnuExportMailboxClick() {
    const std::vector<uint32_t> messages = List.TickedMessages();
    if (messages.empty()) {
        ShowBox(List.RowCount() == 0 ? kNothingListed : kNothingTicked, MB_ICONINFORMATION);
        return;
    }
    const std::string lastFolder = Settings.LastExportFolder();
    const std::string path = SavePicker(Handle_, "Export Selected as Mailbox",
                                        lastFolder.empty() ? kMailboxName : PathInFolder(lastFolder, kMailboxName));
    if (path.empty())
        return;
    if (const size_t slash = path.find_last_of("\\/"); slash != std::string::npos)
        Settings.SetLastExportFolder(path.substr(0, slash == 2 ? 3 : slash)); // "C:\" keeps its backslash
    TMailboxOutcome outcome;
    {
        TBusyWindow busy(Handle_, kUsableWhileBusy);
        bool cancel = false;
        TActiveScan active(ActiveScan, cancel);
        TExportRun run(Handle_, Pump, path, messages.size(), cancel);
        const TFoundMessages& found = List.Messages();
        outcome = ExportMailbox(
            path, std::vector<size_t>(messages.begin(), messages.end()),
            [&found](size_t index, TEmail& email, std::string& error) {
                try {
                    email.FullText = found.FullText(index); // from the spool file
                    email.From = found.StoredField(index, TFoundMessages::kFrom);
                    email.Date = found.StoredField(index, TFoundMessages::kDate);
                    return true;
                } catch (const std::exception& failure) {
                    error = failure.what();
                    return false;
                }
            },
            run.Callback());
    }
    if (CloseAfterScan) {
        PostMessageA(Handle_, WM_CLOSE, 0, 0);
        return;
    }
    const std::string count = CountOfMessages(outcome.Written);
    if (!outcome.Created)
        ShowBox("The mailbox " + path + " was not written: " + outcome.Error, MB_ICONERROR);
    else if (outcome.Cancelled)
        ShowBox("The export was cancelled. " + count + " of " + std::to_string(messages.size()) +
                    " were written to the mailbox " + path + "; they stay there.",
                MB_ICONINFORMATION);
    else
        ShowBox(count + (outcome.Written == 1 ? " was" : " were") + " written to the mailbox " + path + ".",
                MB_ICONINFORMATION);
}

// The original success text when every file was written, followed by how many and where; otherwise what failed.
// A cancelled export says how far it came; what it wrote stays.
void TfrmMain::ReportExport(const std::string& folder, size_t ticked, const TExportOutcome& outcome) const {
    auto files = [](uint64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    std::string written =
        files(outcome.Written) + (outcome.Written == 1 ? " was" : " were") + " written to " + folder + ".";
    std::string renamed;
    if (outcome.Renamed > 0)
        renamed = "\r\n" + std::to_string(outcome.Renamed) + " of them " + (outcome.Renamed == 1 ? "was" : "were") +
                  " given the next free name (such as " + outcome.FirstRenamed +
                  "), since a file of the name was there already; no file was overwritten.";
    if (outcome.Cancelled) {
        const uint64_t left = ticked - outcome.Written - outcome.NotWritten;
        ShowBox("The export was cancelled. " + written + " They stay there; " + CountOfMessages(left) +
                    " ticked " + (left == 1 ? "was" : "were") + " not exported." + renamed,
                outcome.NotWritten == 0 ? MB_ICONINFORMATION : MB_ICONERROR);
        return;
    }
    if (outcome.NotWritten == 0) {
        ShowBox("Emails Succesfully Exported To Folder\r\n\r\n" + written + renamed, MB_ICONINFORMATION);
        return;
    }
    ShowBox(std::to_string(outcome.NotWritten) + (outcome.NotWritten == 1 ? " message was" : " messages were") +
                " not exported. " + written + renamed + "\r\nFirst failure: " + outcome.FirstFailure + "\r\n" +
                outcome.FirstError,
            MB_ICONERROR);
}

// Every box of the program carries the program's name; its icon tells an error from a warning or a notice.
void TfrmMain::ShowBox(const std::string& text, UINT icon) const {
    MessageBoxA(Handle_, text.c_str(), Application.Title().c_str(), MB_OK | icon);
}
