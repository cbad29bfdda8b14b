// Test-only driver of the real program for the screenshots: opens a disk image as File > Open Disk Image
// would, scans it, previews a row and stays up for a while. The program itself takes no command line but --drive.
//
//   ostrevan_screenshot_driver main IMAGE MARKER SECONDS   the main window after a scan, one row previewed
//   ostrevan_screenshot_driver progress IMAGE MARKER       a scan slowed down so that its progress window shows
//   ostrevan_screenshot_driver reading IMAGE MARKER SECONDS  writes IMAGE with mail in several scripts, scans it and
//                                                          shows a Cyrillic message with an attachment
//   ostrevan_screenshot_driver rights IMAGE MARKER         the offer to start again as administrator (C:\ refused)
//   ostrevan_screenshot_driver export IMAGE MARKER         every message of IMAGE exported: the export's progress
//
// MARKER is a file the driver creates once the windows are ready to be photographed.
#include "ProgramVersion.h"
#include "ui/Application.h"
#include "ui/ListView.h"
#include "ui/ResourceIds.h"
#include "ui/frmMainWindow.h"
#include "volume/DeviceFile.h"
#include "volume/VolumeSource.h"

#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <string>

namespace {

void CreateMarker(const std::string& path) {
    HANDLE marker = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
}

// Reads like the image it wraps, 30 ms slower per read: the sample image then takes about ten seconds. Leaves the
// marker once the walk has read for a while, so that the progress window's bar has moved.
class TSlowSource final : public IVolumeSource {
public:
    TSlowSource(std::unique_ptr<IVolumeSource> inner, std::string marker)
        : Inner(std::move(inner)), Marker(std::move(marker)) {}
    const std::string& Name() const override { return Inner->Name(); }
    uint32_t SectorSize() const override { return Inner->SectorSize(); }
    uint64_t LengthBytes() const override { return Inner->LengthBytes(); }
    bool ReadSectors(uint64_t first, uint32_t count, uint8_t* buffer) override {
        Sleep(30);
        if (++Reads == 20)
            CreateMarker(Marker);
        return Inner->ReadSectors(first, count, buffer);
    }

private:
    std::unique_ptr<IVolumeSource> Inner;
    std::string Marker;
    int Reads = 0;
};

void ClickRow(TfrmMain& main, int row) {
    TListView list(main.lvFoundEmails());
    if (row >= list.Count())
        return;
    list.Select(row);
    NMITEMACTIVATE click = {};
    click.hdr = {main.lvFoundEmails(), kIdFoundEmails, static_cast<UINT>(NM_CLICK)};
    click.iItem = row;
    SendMessageA(main.Handle(), WM_NOTIFY, kIdFoundEmails, reinterpret_cast<LPARAM>(&click));
}

// Mail as it is written now, in several scripts (those the fonts of a Wine prefix hold); the second has an RFC 2047 Cyrillic subject, a quoted-printable
// text and a PDF attached.
const char* const kReadingMail[] = {
    "From: Grete =?ISO-8859-1?Q?M=FCller?= <grete@example.de>\r\nTo: team@example.org\r\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\r\nDate: Mon, 08 Mar 2004 09:15:00 +0100\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "Liebe Kolleginnen und Kollegen,\r\n\r\nviele Gr=C3=BC=C3=9Fe aus K=C3=B6ln.\r\n",
    "From: =?UTF-8?B?0JDQvdC90LAg0J/QtdGC0YDQvtCy0LA=?= <anna@example.ru>\r\n"
    "To: Grete =?ISO-8859-1?Q?M=FCller?= <grete@example.de>\r\nCc: team@example.org\r\n"
    "Subject: =?UTF-8?B?0J7RgtGH0ZHRgiDQt9CwINC80LDRgNGCIDIwMDQ=?=\r\nDate: Tue, 09 Mar 2004 10:00:00 +0300\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "=D0=97=D0=B4=D1=80=D0=B0=D0=B2=D1=81=D1=82=D0=B2=D1=83=D0=B9=D1=82=D0=B5, =D0=93=D1=80=D0=B5=D1=82=D0=B5!\r\n"
    "\r\n=D0=9E=D1=82=D1=87=D1=91=D1=82 =D0=B7=D0=B0 =D0=BC=D0=B0=D1=80=D1=82 =D0=B2 =D0=BF=D1=80=D0=B8=D0=BB=\r\n"
    "=D0=BE=D0=B6=D0=B5=D0=BD=D0=B8=D0=B8.\r\n\r\n=D0=90=D0=BD=D0=BD=D0=B0\r\n--b1\r\n"
    "Content-Type: application/pdf; name=\"otchet-mart.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"otchet-mart.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "JVBERi0xLjQKJcOkw7zDtsOfCjEgMCBvYmoKPDwvVHlwZS9DYXRhbG9nPj4KZW5kb2JqCnRyYWlsZXIKPDwvUm9vdCAxIDAgUj4+\r\n"
    "CiUlRU9GCg==\r\n--b1--\r\n",
    "From: =?UTF-8?B?zp3Or866zr/PgiDOoM6xz4DOsc60z4zPgM6/z4XOu86/z4I=?= <nikos@example.gr>\r\n"
    "To: grete@example.de\r\nSubject: =?UTF-8?B?zqPPhc69zqzOvc+EzrfPg863IM+EzrfOvSDOoM6tzrzPgM+Ezrc=?=\r\n"
    "Date: Wed, 10 Mar 2004 14:30:00 +0200\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\n=CE=98=CE=B1 =CF=83=CE=B1=CF=82 =CE=B4=CF=89 "
    "=CF=83=CF=84=CE=B9=CF=82 =CE=B4=CE=AD=CE=BA=CE=B1.\r\n",
    "From: Bob <bob@example.com>\r\nTo: grete@example.de\r\nSubject: Lunch on Thursday?\r\n"
    "Date: Thu, 11 Mar 2004 12:00:00 +0000\r\n\r\nShall we meet at noon?\r\n",
};

// The messages at sectors 2, 10, 18, ... (each under 4 KiB), zeros between them.
void WriteReadingImage(const std::string& path) {
    std::string image(64 * 512, '\0');
    for (size_t i = 0; i < sizeof(kReadingMail) / sizeof(kReadingMail[0]); ++i)
        image.replace((2 + 8 * i) * 512, std::string(kReadingMail[i]).size(), kReadingMail[i]);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr);
        CloseHandle(file);
    }
}

void CALLBACK CloseWhenDue(HWND window, UINT, UINT_PTR, DWORD) {
    DestroyWindow(window);
}

std::string Marker;
int TicksLeft = 0;

// Leaves the marker once a window of `Watched` class (or any message box) is up, and ends the program a few seconds
// later: the modal box or the export's loop is running, so the timer is the only way out.
const char* Watched = nullptr;
void CALLBACK MarkWhenShown(HWND, UINT, UINT_PTR, DWORD) {
    if (--TicksLeft <= 0)
        ExitProcess(0);
    HWND shown = FindWindowA(Watched, nullptr);
    if (shown && IsWindowVisible(shown))
        CreateMarker(Marker);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc < 4)
        return 2;
    std::string mode = __argv[1];
    std::string image = __argv[2];
    std::string marker = __argv[3];
    int seconds = __argc > 4 ? std::atoi(__argv[4]) : 5;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    TApplication application("Ostrevan " OSTREVAN_VERSION);
    TfrmMain main(application);
    application.SetMainWindow(main.Handle());
    main.SetQuitOnDestroy(true);
    if (mode == "progress")
        main.SetScanRequestHook([marker](TScanRequest& request) {
            const std::string root = request.Source;
            request.OpenSource = [root, marker] {
                return std::make_unique<TSlowSource>(OpenVolumeSource(root), marker);
            };
            request.HalfWindowBytes = 64 * 1024;
        });
    if (mode == "reading")
        WriteReadingImage(image);
    main.Show();
    main.AddDiskImage(image);
    application.ProcessMessages();
    Marker = marker;
    if (mode == "rights") {
        SetDeviceFileOpener([](const std::string&, uint32_t& error) -> std::unique_ptr<IDeviceFile> {
            error = ERROR_ACCESS_DENIED;
            return nullptr;
        });
        main.SelectDrive("C:\\");
        Watched = "#32770";
        TicksLeft = 60;
        SetTimer(nullptr, 0, 100, MarkWhenShown);
    }
    if (mode == "export")
        main.SetFolderPicker([](HWND, const std::string&, const std::string&, bool) {
            char temp[MAX_PATH + 1] = {};
            GetTempPathA(MAX_PATH, temp);
            const std::string folder = std::string(temp) + "ostrevan-shot-" + std::to_string(GetCurrentProcessId());
            CreateDirectoryA(folder.c_str(), nullptr);
            Watched = "TfrmWait";
            TicksLeft = 60;
            SetTimer(nullptr, 0, 100, MarkWhenShown);
            return folder;
        });
    SendMessageA(main.Handle(), WM_COMMAND, kIdScan, 0);
    if (mode == "progress" || mode == "rights")
        return 0;
    if (mode == "export") {
        SendMessageA(main.Handle(), WM_COMMAND, kIdSelectAll, 0);
        SendMessageA(main.Handle(), WM_COMMAND, kIdSaveEmail, 0);
        return 0;
    }
    TListView list(main.lvFoundEmails());
    if (mode == "reading") {
        list.SetChecked(1, true);
        ClickRow(main, 1);
        SetFocus(list.Handle());
        CreateMarker(marker);
        SetTimer(main.Handle(), 1, seconds * 1000, CloseWhenDue);
        return application.Run();
    }
    list.SetChecked(0, true);
    list.SetChecked(2, true);
    SendMessageA(list.Handle(), LVM_ENSUREVISIBLE, 0, FALSE);
    ClickRow(main, 1);
    CreateMarker(marker);
    SetTimer(main.Handle(), 1, seconds * 1000, CloseWhenDue);
    return application.Run();
}
