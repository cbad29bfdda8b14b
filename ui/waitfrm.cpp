/*
 * Builds and runs the progress window of a scan or an export. The constructor registers the class,
 * sizes the popup for the DPI, centres it, creates the label, bar, two texts and Cancel, sets the
 * bar's range and starts a timer. Callers only store the position and found count; each WM_TIMER
 * runs Refresh, which moves the bar and rewrites the texts from Describe or DescribeExport.
 * Cancel, Esc and WM_CLOSE set the cancel flag once, after which Refresh leaves the texts alone so
 * the cancelling notice stays. The destructor stops the timer, destroys the window, then frees the
 * font.
 */
#include "ui/waitfrm.h"

#include "ui/ResourceIds.h"
#include "ui/UiFont.h"

#include <commctrl.h>

#include <cstdio>

namespace {

const char kWaitClass[] = "TfrmWait";
// Timer id shared by SetTimer in the constructor and KillTimer in the destructor.
constexpr UINT_PTR kRefreshTimer = 1;
// The estimate of the time left waits until the walk has run this long: earlier, it swings wildly.
constexpr uint32_t kEstimateAfterMilliseconds = 2000;

// Runs on every construction; once the class exists RegisterClassA fails and the result is
// ignored, so later windows use the first registration.
void RegisterWaitClass(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32650)); // IDC_APPSTARTING: busy, but Cancel can be clicked
    // A system colour is given as a brush by its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWaitClass;
    RegisterClassA(&wc);
}

// Smallest right shift that brings the maximum within 0x7FFFFFFF, the largest int the bar's range
// takes; for 4,294,967,296 sectors one shift still leaves 2,147,483,648, so the result is 2. Zero
// and small maxima give 0.
unsigned ShiftToFit31Bits(uint64_t maximum) {
    unsigned shift = 0;
    while ((maximum >> shift) > 0x7FFFFFFFu)
        ++shift;
    return shift;
}

RECT CentredRect(HWND over, int width, int height) {
    RECT area;
    // With no window to centre over, or when its rectangle cannot be read, the desktop's work area
    // is used instead.
    if (!over || !GetWindowRect(over, &area))
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // A window larger than the area gets a negative offset and overhangs it evenly on both sides.
    int left = area.left + (area.right - area.left - width) / 2;
    int top = area.top + (area.bottom - area.top - height) / 2;
    return {left, top, left + width, top + height};
}

// "1,234,567": digits in groups of three, as the counts of a large disk are easier read so.
std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right: "1234567" takes one at 4 ("1234,567"), then at 1 ("1,234,567");
    // fewer than four digits take none.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// Sizes as Explorer shows them: units of 1024, one decimal.
std::string ByteSize(long double bytes) {
    // Below 1024 the whole number of bytes is shown, with no decimal.
    if (bytes < 1024)
        return std::to_string(static_cast<unsigned>(bytes)) + " bytes";
    const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    bytes /= 1024;
    // The unit stops at EB, so a larger size shows as a count of EB above 1024; 1536 bytes gives
    // "1.5 KB".
    while (bytes >= 1024 && unit < 5) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %s", static_cast<double>(bytes), units[unit]);
    return text;
}

std::string Duration(long double milliseconds) {
    // Truncated to whole seconds; hours do not wrap, so 90,000,000 ms shows "25:00:00".
    const uint64_t seconds = static_cast<uint64_t>(milliseconds / 1000);
    char text[48];
    std::snprintf(text, sizeof(text), "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
}

// Created with no size; Place gives each control its place afterwards.
HWND CreateChild(HWND parent, const char* className, const char* text, DWORD style, int id) {
    return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

// Takes a layout in 96-DPI units and scales each value; FALSE skips repainting.
void Place(HWND control, UINT dpi, int left, int top, int width, int height) {
    MoveWindow(control, ScaleForDpi(left, dpi), ScaleForDpi(top, dpi), ScaleForDpi(width, dpi),
               ScaleForDpi(height, dpi), FALSE);
}

} // namespace

namespace {

// "Elapsed 0:01:23, about 0:02:10 left" once the work has run long enough to tell.
std::string TimeText(uint32_t elapsedMilliseconds, long double done) {
    std::string text = "Elapsed " + Duration(elapsedMilliseconds) + ", ";
    // Time left is elapsed × (1 − done) / done: 60,000 ms at a quarter done gives 180,000 ms,
    // "0:03:00". Done of 0 would divide by zero and done of 1 leaves nothing, so both show the
    // estimating text.
    if (elapsedMilliseconds >= kEstimateAfterMilliseconds && done > 0 && done < 1)
        return text + "about " + Duration(elapsedMilliseconds * (1 - done) / done) + " left";
    return text + "estimating the time left";
}

} // namespace

TfrmWait::TTexts TfrmWait::DescribeExport(const TFacts& facts) {
    // A maximum of 0 counts as nothing done, so there is no division by zero.
    const long double done = facts.Maximum == 0 ? 0 : static_cast<long double>(facts.Position) / facts.Maximum;
    TTexts texts;
    // The percentage is truncated, so 99.9 % shows as 99 until the last message.
    texts.Amount = std::to_string(static_cast<int>(done * 100)) + " %: " + Grouped(facts.Position) + " of " +
                   Grouped(facts.Maximum) + (facts.Maximum == 1 ? " message" : " messages") + " written";
    texts.Time = TimeText(facts.ElapsedMilliseconds, done);
    return texts;
}

TfrmWait::TTexts TfrmWait::Describe(const TFacts& facts) {
    const long double done = facts.Maximum == 0 ? 0 : static_cast<long double>(facts.Position) / facts.Maximum;
    const std::string found = facts.Found == 0   ? "no messages found yet"
                              : facts.Found == 1 ? "1 message found"
                                                 : Grouped(facts.Found) + " messages found";
    TTexts texts;
    // Positions are sectors; they are multiplied by the sector size in long double so a large
    // volume's byte count cannot overflow.
    texts.Amount = std::to_string(static_cast<int>(done * 100)) +
                   " %: " + ByteSize(static_cast<long double>(facts.Position) * facts.SectorSize) + " of " +
                   ByteSize(static_cast<long double>(facts.Maximum) * facts.SectorSize) + " scanned, " + found;
    texts.Time = TimeText(facts.ElapsedMilliseconds, done);
    return texts;
}

// CancelFlag_ reads Details_ and may point at OwnCancelFlag_, so both must stay declared before
// it.
TfrmWait::TfrmWait(uint64_t maximum, HWND centreOver, TWaitDetails details)
    : Maximum_(maximum), Shift_(ShiftToFit31Bits(maximum)), Details_(std::move(details)),
      CancelFlag_(Details_.CancelFlag ? Details_.CancelFlag : &OwnCancelFlag_), StartTicks_(GetTickCount()) {
    // The maximum is kept before the window is built: FormCreate, run while building, reads it.
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterWaitClass(instance, Procedure);
    // An explicit DPI wins; otherwise the DPI of the window it is centred over, else the system's.
    const UINT dpi = Details_.Dpi ? Details_.Dpi : centreOver ? WindowDpi(centreOver) : SystemDpi();
    RECT frame = {0, 0, ScaleForDpi(kClientWidth, dpi), ScaleForDpi(kClientHeight, dpi)};
    // Grows the client size to the frame size the popup needs.
    AdjustWindowRectEx(&frame, WS_POPUP, FALSE, WS_EX_TOPMOST);
    RECT place = CentredRect(centreOver, frame.right - frame.left, frame.bottom - frame.top);
    // Dialog keyboard handling (Esc, Tab, Enter) comes from the application's loop, for WS_EX_CONTROLPARENT.
    CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT, kWaitClass, "Please Wait Scanning Drive",
                    WS_POPUP, place.left, place.top, place.right - place.left, place.bottom - place.top, centreOver,
                    nullptr, instance, CreationParameter());
    Font_ = CreateUiFont(dpi);
    CreateControls(dpi);
    // Needs pbwait_, so it must come after CreateControls.
    FormCreate();
    // Fills the bar and texts at once instead of after the first timer tick.
    Refresh();
    SetTimer(Handle_, kRefreshTimer, kRefreshMilliseconds, nullptr);
    // Shown active, with the focus on Cancel, so that Esc and Enter reach it.
    ShowWindow(Handle_, SW_SHOW);
    SetFocus(btnCancel_);
    UpdateWindow(Handle_);
}

TfrmWait::~TfrmWait() {
    // Without a window there is no timer to stop or window to destroy; only the font is freed.
    if (Handle_) {
        KillTimer(Handle_, kRefreshTimer);
        // The handle is kept in a local because Detach comes before DestroyWindow.
        HWND window = Handle_;
        Detach();
        DestroyWindow(window);
    }
    if (Font_)
        DeleteObject(Font_);
}

LRESULT TfrmWait::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // Both the Cancel button and Esc arrive as IDCANCEL; other commands are swallowed.
        if (LOWORD(wParam) == IDCANCEL)
            RequestCancel();
        return 0;
    case WM_CLOSE: // Alt+F4: the scan stops, and the scan closes the window
        RequestCancel();
        return 0;
    case WM_TIMER:
        Refresh();
        return 0;
    }
    return DefWindowProcA(Handle_, msg, wParam, lParam);
}

void TfrmWait::CreateControls(UINT dpi) {
    // Without a source the title is generic; otherwise it names the drive or image scanned, or the
    // export's target.
    const std::string title = Details_.Source.empty()              ? "Please Wait ......"
                              : Details_.Task == TWaitTask::Export ? "Exporting to " + Details_.Source
                                                                   : "Scanning " + Details_.Source;
    // SS_PATHELLIPSIS shortens a long path in the middle, and SS_NOPREFIX shows an & as it is.
    Label1_ = CreateChild(Handle_, "STATIC", title.c_str(), SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, kIdWaitLabel);
    pbwait_ = CreateChild(Handle_, PROGRESS_CLASSA, "", 0, kIdWaitBar);
    lblAmount_ = CreateChild(Handle_, "STATIC", "", SS_LEFT | SS_NOPREFIX, kIdWaitAmount);
    lblTime_ = CreateChild(Handle_, "STATIC", "", SS_LEFT | SS_NOPREFIX, kIdWaitTime);
    // As the default button, Cancel is also what Enter presses.
    btnCancel_ = CreateChild(Handle_, "BUTTON", "Cancel", WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL);
    Place(Label1_, dpi, 16, 24, 465, 13);
    Place(pbwait_, dpi, 16, 48, 465, 17);
    Place(lblAmount_, dpi, 16, 76, 465, 13);
    // Narrower than the other texts, leaving room on its right for Cancel.
    Place(lblTime_, dpi, 16, 96, 370, 13);
    Place(btnCancel_, dpi, 406, 108, 75, 23);
    ApplyFontToChildren(Handle_, Font_);
}

void TfrmWait::FormCreate() {
    // Maximum, then minimum 0, then position 0. A maximum beyond 31 bits is scaled down by Shift_, and so is
    // every position, so the bar still runs from empty to full.
    int maximum = static_cast<int>(Maximum_ >> Shift_);
    SendMessageA(pbwait_, PBM_SETRANGE32, 0, maximum); // the control takes minimum and maximum together
    SendMessageA(pbwait_, PBM_SETPOS, 0, 0);
}

void TfrmWait::RequestCancel() {
    // A second request changes nothing, so the first cancelling text stays.
    if (*CancelFlag_)
        return;
    *CancelFlag_ = true;
    SetWindowTextA(lblTime_, Details_.Task == TWaitTask::Export
                                 ? "Cancelling: the messages written so far stay..."
                                 : "Cancelling: the messages found so far will be listed...");
    EnableWindow(btnCancel_, FALSE);
}

void TfrmWait::Refresh() {
    // The bar still moves after a cancel request, but the texts are not rewritten, so the
    // cancelling notice is kept.
    SendMessageA(pbwait_, PBM_SETPOS, static_cast<WPARAM>(Position_ >> Shift_), 0);
    if (*CancelFlag_)
        return;
    // The tick difference is unsigned, so it stays right across a wrap of GetTickCount.
    const TFacts facts = {Position_, Maximum_, Details_.SectorSize, Found_, GetTickCount() - StartTicks_};
    const TTexts texts = Details_.Task == TWaitTask::Export ? DescribeExport(facts) : Describe(facts);
    SetWindowTextA(lblAmount_, texts.Amount.c_str());
    SetWindowTextA(lblTime_, texts.Time.c_str());
}
