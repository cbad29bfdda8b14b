// The desktop program's window with a disk image of many messages: how long the list takes to be ready once
// the walk ends, a sort, Apply and Clear, the first Hide Duplicates, a row's preview, and the memory the messages
// take.
//
//   bench_desktop IMAGE KEYWORD
//
// Prints one line per figure: name, value, unit, and where it has one the ratio to a baseline measured in the
// same run. Peak memory is the process's peak working set after the empty window is up, and at the end.
#include "ProgramVersion.h"
#include "ui/Application.h"
#include "ui/ListView.h"
#include "ui/ResourceIds.h"
#include "ui/ReadingView.h"
#include "ui/UnicodeUi.h"
#include "ui/frmMainWindow.h"
#include "engine/MailDecoder.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Seconds of processor time this thread has used: on a busy machine the wall clock counts other programs' turns
// too, this does not.
double ThreadSeconds() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// A step's wall and processor seconds.
class TStopwatch {
public:
    TStopwatch() : Wall(TClock::now()), Processor(ThreadSeconds()) {}
    double WallSeconds() const { return SecondsSince(Wall); }
    double ProcessorSeconds() const { return ThreadSeconds() - Processor; }

private:
    TClock::time_point Wall;
    double Processor;
};

double PeakMiB() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize / 1048576.0;
}

// When the walk ends: the scan closes its progress window then. Noted by a hook on the windows this thread
// destroys.
TClock::time_point* WalkEndSlot = nullptr;

LRESULT CALLBACK NoteProgressWindowEnd(int code, WPARAM wParam, LPARAM lParam) {
    char name[32] = {};
    if (code == HCBT_DESTROYWND && WalkEndSlot && GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof(name)) &&
        std::strcmp(name, "TfrmWait") == 0)
        *WalkEndSlot = TClock::now();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void Report(const char* name, double value, const char* unit, double limit = 0) {
    if (limit > 0)
        std::printf("%-34s %10.2f %-4s (limit %.0f %s)\n", name, value, unit, limit, unit);
    else
        std::printf("%-34s %10.2f %s\n", name, value, unit);
}

// A step's wall clock and processor time; `limit` 0: the design sets none.
void ReportStep(const char* name, const TStopwatch& watch, double limit = 0) {
    if (limit > 0)
        std::printf("%-34s %10.2f s    (processor %.2f s; limit %.0f s)\n", name, watch.WallSeconds(),
                    watch.ProcessorSeconds(), limit);
    else
        std::printf("%-34s %10.2f s    (processor %.2f s)\n", name, watch.WallSeconds(), watch.ProcessorSeconds());
}

void ClickColumn(TfrmMain& window, int column) {
    NMLISTVIEW click = {};
    click.hdr = {window.lvFoundEmails(), kIdFoundEmails, static_cast<UINT>(LVN_COLUMNCLICK)};
    click.iItem = -1;
    click.iSubItem = column;
    SendMessageA(window.Handle(), WM_NOTIFY, kIdFoundEmails, reinterpret_cast<LPARAM>(&click));
}

// Seconds to read a file front to back in 8 MiB pieces: the baseline for Apply, which reads every message's
// text from the spool file so (the image is about as large as the spool).
double ReadFileSeconds(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    std::vector<char> buffer(8 << 20);
    auto start = TClock::now();
    DWORD read = 0;
    while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
    }
    CloseHandle(file);
    return SecondsSince(start);
}

// A message of about 1 MiB as mail is written now: an encoded subject, a quoted-printable UTF-8 text of
// 400 KB and a base64 attachment of 450 KB.
std::string LargeMimeMessage() {
    std::string text = "From: =?UTF-8?B?0JDQvdC90LA=?= <anna@example.ru>\r\nTo: team@example.org\r\n"
                       "Subject: =?UTF-8?B?0J/RgNC40LLQtdGCINC40Lcg0JzQvtGB0LrQstGL?=\r\n"
                       "Date: Tue, 09 Mar 2004 10:00:00 +0300\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    while (text.size() < 400 * 1024)
        text += "Dobr=C3=BD den, sm=C3=B6rg=C3=A5sbord =D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82 and some plain words.\r\n";
    text += "--b1\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    while (text.size() < 1024 * 1024 - 100)
        text += "JVBERi0xLjQgdGlueQpKVkJFUmkweExqUWdkR2x1ZVFwS1ZrSkZVbWt3ZUV4cVVXZGtSMngxWlZG\r\n";
    return text + "--b1--\r\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_desktop IMAGE KEYWORD\n");
        return 2;
    }
    const std::string image = argv[1];
    const std::string keyword = argv[2];
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    TApplication application("Ostrevan " OSTREVAN_VERSION);
    TfrmMain window(application);
    application.SetMainWindow(window.Handle());
    window.Show();
    application.ProcessMessages();

    TClock::time_point walkStart, walkEnd;
    WalkEndSlot = &walkEnd;
    HHOOK walkEndHook = SetWindowsHookExA(WH_CBT, NoteProgressWindowEnd, nullptr, GetCurrentThreadId());
    window.SetScanRequestHook([&](TScanRequest&) { walkStart = TClock::now(); });
    if (!window.AddDiskImage(image))
        return 1;
    const double emptyPeak = PeakMiB();

    SendMessageA(window.Handle(), WM_COMMAND, kIdScan, 0);
    application.ProcessMessages();
    const double ready = std::chrono::duration<double>(TClock::now() - walkEnd).count();
    UnhookWindowsHookEx(walkEndHook);
    const double walk = std::chrono::duration<double>(walkEnd - walkStart).count();
    const size_t found = window.FoundEmails().Size();
    std::printf("%zu messages found, walk %.1f s\n", found, walk);
    Report("list ready after the walk", ready, "s", 2);
    std::printf("%-34s %10.3f    (list ready / walk)\n", "  ratio", ready / walk);

    for (const auto& [name, column] : {std::pair<const char*, int>{"sort by Subject (first)", 4},
                                       {"sort by Subject (reversed)", 4},
                                       {"sort by Date (first)", 1},
                                       {"sort by From (first)", 2},
                                       {"sort by Item Num", 0}}) {
        TStopwatch watch;
        ClickColumn(window, column);
        ReportStep(name, watch, 1);
    }

    SetWindowTextA(window.txtFilter(), keyword.c_str());
    TStopwatch applyWatch;
    SendMessageA(window.Handle(), WM_COMMAND, kIdApplyFilter, 0);
    const double apply = applyWatch.WallSeconds();
    std::printf("%zu messages hold \"%s\"\n", window.Rows().size(), keyword.c_str());
    ReportStep("Apply", applyWatch, 3);
    const double readImage = ReadFileSeconds(image);
    std::printf("%-34s %10.2f    (Apply / reading the image once, %.2f s)\n", "  ratio", apply / readImage, readImage);
    TStopwatch clearWatch;
    SendMessageA(window.Handle(), WM_COMMAND, kIdClearFilter, 0);
    ReportStep("Clear", clearWatch, 3);

    // The first View > Hide Duplicates of a scan reads every text from the spool to compare them; a later one
    // reuses what it found.
    TStopwatch hideWatch;
    SendMessageA(window.Handle(), WM_COMMAND, kMenuHideDuplicates, 0);
    const double hide = hideWatch.WallSeconds();
    std::printf("%zu messages listed once each\n", window.Rows().size());
    ReportStep("Hide Duplicates (first)", hideWatch);
    std::printf("%-34s %10.2f    (Hide Duplicates / reading the image once)\n", "  ratio", hide / readImage);
    TStopwatch showWatch;
    SendMessageA(window.Handle(), WM_COMMAND, kMenuHideDuplicates, 0);
    ReportStep("Hide Duplicates off", showWatch);

    TListView list(window.lvFoundEmails());
    auto start = TClock::now();
    list.Select(static_cast<int>(found / 2));
    Report("select a row, preview its body", SecondsSince(start) * 1000, "ms");
    start = TClock::now();
    const std::string body = window.FoundEmails().Body(found / 3);
    Report("  of which the body's read", SecondsSince(start) * 1000, "ms");
    // What the list control takes for a change of the focused row alone (Wine's walks every row).
    LVITEMA focus = {};
    focus.stateMask = focus.state = LVIS_FOCUSED;
    start = TClock::now();
    SendMessageA(window.lvFoundEmails(), LVM_SETITEMSTATE, found / 4, reinterpret_cast<LPARAM>(&focus));
    Report("  the list control's focus change", SecondsSince(start) * 1000, "ms");

    // The reading view of a 1 MiB message: decoded, its text made and put into the view (the median of 5).
    const std::string large = LargeMimeMessage();
    std::vector<double> views;
    for (int round = 0; round < 5; ++round) {
        start = TClock::now();
        window.Reading().ShowText(large); // as a selection shows it, each replacing the one before
        views.push_back(SecondsSince(start) * 1000);
        start = TClock::now();
    }
    std::sort(views.begin(), views.end());
    std::printf("%-34s %10.2f ms   (%.2f MiB; limit 50 ms)\n", "reading view of a 1 MiB message", views[2],
                large.size() / 1048576.0);
    start = TClock::now();
    for (int round = 0; round < 5; ++round)
        TMailDecoder::Decode(large);
    Report("  of which decoding", SecondsSince(start) * 1000 / 5, "ms");

    const double peak = PeakMiB();
    Report("peak memory, empty list", emptyPeak, "MiB");
    Report("peak memory beyond the empty list", peak - emptyPeak, "MiB", 400);
    Report("  per message", (peak - emptyPeak) * 1048576.0 / (found ? found : 1), "B");
    return 0;
}
