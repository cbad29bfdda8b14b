// The program's window: pick a drive or disk image, scan it, list, sort, filter, preview and export the
// messages found.
#pragma once

#include "engine/ScanRequest.h"
#include "engine/ScanResult.h"
#include "ui/ExportFolder.h"
#include "ui/FileSpool.h"
#include "ui/ListView.h"
#include "ui/MainLayout.h"
#include "ui/MessageList.h"
#include "ui/UserSettings.h"
#include "ui/NarrowingBar.h"
#include "ui/ReadingView.h"
#include "ui/Window.h"
#include "ui/WindowsMessagePump.h"
#include "volume/GetDrives.h"

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TApplication;
class TScanSession;

class TfrmMain final : public TWindow {
public:
    // The client area at 96 DPI when first shown; also the smallest the window can be made (TMainLayout).
    static constexpr int kClientWidth = TMainLayout::kMinClientWidth;
    static constexpr int kClientHeight = TMainLayout::kMinClientHeight;

    // Sees the request of each scan before the session opens the volume: tests put an in-memory volume behind it
    // (OpenSource), make its window small, or raise as a volume that cannot be opened would.
    using TScanRequestHook = std::function<void(TScanRequest&)>;
    // Starts the program again as administrator with `arguments`; false with the system's error code when it did
    // not start (ERROR_CANCELLED: the user said no to Windows' own question).
    // Asks for a new file to write: (owner, title, suggested path) -> path, empty on cancel.
    using TSavePicker = std::function<std::string(HWND owner, const std::string& title, const std::string& suggested)>;
    using TRestarter = std::function<bool(HWND owner, const std::string& arguments, unsigned long& error)>;
    // Asks for the export folder: (owner, title, initial folder, allow new folder) -> path, empty on cancel.
    using TFolderPicker = std::function<std::string(HWND, const std::string&, const std::string&, bool)>;

    // Creates the window (hidden) with its controls and runs FormCreate.
    explicit TfrmMain(TApplication& application);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    void Show();
    using TWindow::Handle;
    // Gives the window its font, pictures and layout for `dpi`, as a move to a monitor of that DPI does.
    void ApplyDpi(UINT dpi);
    UINT CurrentDpi() const { return Dpi; }
    // Posts WM_QUIT when the window is destroyed (the program's main window does; tests' windows do not).
    void SetQuitOnDestroy(bool quit) { QuitOnDestroy = quit; }

    // What File > Open Disk Image does with the chosen file: the path joins the drive box and is selected.
    // An image that cannot be opened is not added; a box names it and the cause. False then.
    bool AddDiskImage(const std::string& path);

    void SetScanRequestHook(TScanRequestHook hook) { ScanRequestHook = std::move(hook); }
    void SetFolderPicker(TFolderPicker picker) { FolderPicker = std::move(picker); }
    void SetRestarter(TRestarter restarter) { Restarter = std::move(restarter); }
    void SetSavePicker(TSavePicker picker) { SavePicker = std::move(picker); }
    // Where the last export folder is kept between runs (tests keep it apart from the user's).
    void SetSettings(TUserSettings settings) { Settings = std::move(settings); }
    // Chooses drive root `root` ("C:") in the drive box, as the command line's "--drive C:" asks; false when the
    // box has no such drive.
    bool SelectDrive(const std::string& root);
    void SetHelpFile(const std::string& path) { HelpFile = path; }
    // Where the next scans put their spool file (the user's temporary folder when empty), and how large it may
    // grow (tests make it tiny).
    void SetSpool(const std::string& folder, uint64_t sizeLimit = IMessageSpool::kNoLimit) {
        SpoolFolder = folder;
        SpoolLimit = sizeLimit;
    }

    // Stops the running scan at its next check (Cancel in the progress window does the same); the messages found
    // up to there are listed. Nothing happens when no scan runs.
    void CancelScan();
    // How the last scan ended: cancelled, stopped by a full spool or neither, and how far it got.
    struct TScanEnd {
        bool Cancelled = false;
        uint64_t SectorReached = 0;
        uint64_t SectorCount = 0;
        bool Stopped = false;
    };
    TScanEnd LastScanEnd() const {
        return {LastScan.Cancelled, LastScan.Sectors, LastScan.SectorCount, LastScan.Stopped};
    }

    // The messages of the last scan, their texts in the spool file.
    const TFoundMessages& FoundEmails() const { return List.Messages(); }
    // The message each row of the list shows, top to bottom.
    const std::vector<uint32_t>& Rows() const { return List.Rows(); }
    const TDriveArray& DriveRoots() const { return Drives; }
    bool IsFilterOn() const { return List.FilterOn(); }
    // Deep Scan in the Scan menu: the rules the next scans find mail by.
    bool IsDeepScan() const { return DeepScan; }
    // The rules the last scan found its messages by.
    TScanMode LastScanMode() const { return LastScan.Mode; }
    // The column the list is sorted by (-1 while in the order found) and its direction.
    int SortColumn() const { return List.SortColumn(); }
    bool SortAscending() const { return List.SortAscending(); }

    HWND cbDrives() const { return cbDrives_; }
    HWND txtFilter() const { return txtFilter_; }
    HWND btnApplyFilter() const { return btnApplyFilter_; }
    HWND btnClearFilter() const { return btnClearFilter_; }
    HWND lvFoundEmails() const { return lvFoundEmails_.Handle(); }
    HWND txtmsgbody() const { return txtmsgbody_; }
    TReadingView& Reading() { return ReadingView; }
    const TNarrowingBar& Narrowing() const { return NarrowingBar; }
    const TMessageList& MessageList() const { return List; }
    HWND sbStatus() const { return sbStatus_; }
    HWND ToolButton(int id) const;

private:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void ReportError(const std::exception& error) override;
    LRESULT FoundEmailsMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT PreviewControlMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id);
    void OnNotify(NMHDR& header);
    LRESULT OnControlColour(HDC dc);
    void OnDestroy();

    void CreateControls();
    void CreateToolButtons();
    HWND CreateToolButton(int id, const char* caption, int picture);
    void CreateDriveBox();
    void CreateFilterControls();
    void CreateFoundEmailsList();
    void CreatePreview();
    void CreateStatusLine();
    void CreateImageLists();
    static HIMAGELIST MakeImageList(const int* iconIds, int count, int size);
    void LayoutControls();
    void SizeColumns();
    void OnGetMinMaxInfo(MINMAXINFO& info) const;
    void OnDpiChanged(UINT dpi, const RECT& suggested);

    void FormCreate();
    void sbScanClick();
    void ScanDrive(const std::string& root);
    std::unique_ptr<TScanSession> OpenScan(TScanRequest request, std::string& refusal);
    TScanResult RunScan(TScanSession& session, const std::string& root, TFoundMessages& found, bool& cancel,
                        std::string& spoolFailure);
    template <typename TDisplayInfo> void lvFoundEmailsGetDisplayInfo(TDisplayInfo& info) const;
    void lvFoundEmailsSelectionChange(int row, bool selected);
    void lvFoundEmailsColumnClick(int column);
    void sbSelectAllClick();
    void sbDeselectAllClick();
    void sbSaveEmailClick();
    void btnApplyFilterClick();
    void btnClearFilterClick();
    void mnuHelpClick();
    void mnuOpenImageClick();
    void mnuDeepScanClick();
    void mnuAboutClick();
    void Exit1Click();
    void OnEnterKey();

    void AddDriveItem(const std::string& caption, int picture);
    bool MarkDiskImage(const std::string& path, bool missing);
    // Shows the model's rows afresh: no selection, no preview, the sort arrows and the status line as they stand.
    void ShowRows();
    void SetFilterState(bool on);
    std::string Keyword() const;
    void SetTicks(int row, bool ticked);
    void ToggleTick(int row);
    void ShowPreview(int message);
    void mnuMessageSourceClick();
    void SaveAttachmentClick();
    void SetHideDuplicates(bool hide);
    void ShowSortArrows();
    void ShowStatus();
    std::string StatusText(const std::string& ansiSource) const;
    static int TextWidth(HWND window, const std::string& text);
    int StatusRoom() const;
    void ReportUnreadableSectors(const std::string& root, uint64_t count) const;
    void OfferAdministratorRestart(const std::string& root, const std::string& refusal);
    void ShowBox(const std::string& text, UINT icon) const;
    std::vector<TExportItem> TickedRows() const;
    void ReportExport(const std::string& folder, size_t ticked, const TExportOutcome& outcome) const;
    void mnuExportMailboxClick();

    // What the status line says about the last scan.
    struct TScanSummary {
        std::string Source;
        uint64_t Sectors = 0;
        uint64_t Unreadable = 0;
        double Seconds = 0;
        bool Stopped = false;     // ended early: the spool could not take more
        bool Cancelled = false;   // the user stopped it; Sectors is then how far it got
        uint64_t SectorCount = 0; // of the volume
        TScanMode Mode = TScanMode::Standard;
    };

    TApplication& Application;
    TWindowsMessagePump Pump;
    TScanRequestHook ScanRequestHook;
    TFolderPicker FolderPicker;
    TSavePicker SavePicker;
    TRestarter Restarter;
    std::string HelpFile;
    bool QuitOnDestroy = false;

    std::string SpoolFolder;
    uint64_t SpoolLimit = IMessageSpool::kNoLimit;
    TMessageList List;
    int PreviewMessage = -1; // the message whose body the preview shows
    int SelectedRow = -1;    // followed from the list's notifications
    TScanSummary LastScan;
    bool Scanned = false;
    TDriveArray Drives;
    size_t ListedDrives = 0;      // Drives before this are the drive box's own; after them come opened images
    TUserSettings Settings; // the last export folder, where the next export's dialog opens
    bool* ActiveScan = nullptr; // the running scan's cancel request, while a scan runs
    bool CloseAfterScan = false;
    bool DeepScan = false;

    HFONT Font = nullptr;
    UINT Dpi = 96;
    HIMAGELIST ilIcons = nullptr;
    HIMAGELIST ilToolPictures = nullptr;
    std::vector<HWND> ToolButtons;
    HWND cbDrives_ = nullptr;
    HWND txtFilter_ = nullptr;
    HWND btnApplyFilter_ = nullptr;
    HWND btnClearFilter_ = nullptr;
    TListView lvFoundEmails_;
    TControlHook lvFoundEmailsHook;
    HWND txtmsgbody_ = nullptr;
    TControlHook txtmsgbodyHook;
    TReadingView ReadingView;
    TNarrowingBar NarrowingBar;
    HWND sbStatus_ = nullptr;
};
