/*
 * Test helpers for the window tests: one application object per process, a watcher that answers
 * modal boxes, disk images with planted messages, scratch folders, and file and window text
 * helpers. The application object is a function-local static, created on first use after COM has
 * been set up for the calling thread. The dialog watcher must be built on the UI thread before the
 * command that opens a box, because it records that thread's id in its constructor. Its helper
 * thread polls that thread's windows, records each new dialog under a lock, and posts the chosen
 * answer.
 */
#include "WinTestSupport.h"

#include "ProgramVersion.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

TApplication& TestApplication() {
    // This static is initialised before the application's, so COM is ready before the application
    // window exists; the result is kept only so the call runs once.
    static bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    (void)comReady;
    static TApplication application("Ostrevan " OSTREVAN_VERSION);
    return application;
}

void PumpMessages() {
    TestApplication().ProcessMessages();
}

TDialogWatcher::TDialogWatcher(int answer, std::function<void(HWND dialog)> prepare)
    : UiThread(GetCurrentThreadId()), Answer(answer), Prepare(std::move(prepare)) {
    // Every member the thread reads is already initialised by the time the constructor body starts
    // it.
    Helper = std::thread([this] { Watch(); });
}

TDialogWatcher::~TDialogWatcher() {
    // Watch checks Stop between polls, so the join waits at most about one 10 ms pause plus any
    // dialog still being handled.
    Stop = true;
    Helper.join();
}

// Returns a copy taken under the lock, because the helper thread may be appending at the same
// moment.
std::vector<TSeenDialog> TDialogWatcher::Seen() {
    std::lock_guard<std::mutex> guard(Lock);
    return Dialogs;
}

void TDialogWatcher::Watch() {
    while (!Stop) {
        // Only top-level windows of the recorded UI thread are visited, so boxes from other
        // threads are never answered.
        EnumThreadWindows(UiThread, OnThreadWindow, reinterpret_cast<LPARAM>(this));
        Sleep(10);
    }
}

namespace {
BOOL CALLBACK CollectStaticText(HWND child, LPARAM texts) {
    char className[64] = {};
    GetClassNameA(child, className, sizeof(className));
    // Static controls with empty text are left out, so they add no blank lines to the joined text.
    if (_stricmp(className, "Static") == 0) {
        std::string text = WindowText(child);
        if (!text.empty())
            reinterpret_cast<std::vector<std::string>*>(texts)->push_back(text);
    }
    return TRUE;
}
} // namespace

BOOL CALLBACK TDialogWatcher::OnThreadWindow(HWND window, LPARAM selfParam) {
    auto* self = reinterpret_cast<TDialogWatcher*>(selfParam);
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    // A dialog that is not yet visible is skipped now and picked up by a later poll.
    if (std::strcmp(className, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    // A mark on the dialog itself: a later dialog may get the handle of one already answered. The lock
    // guards Dialogs only and is never held while the UI thread is asked for a window's text.
    if (GetPropA(window, "OstrevanTestAnswered"))
        return TRUE;
    // The dialog is marked before it is read, so the next poll skips it even if the posted answer
    // has not closed it yet.
    SetPropA(window, "OstrevanTestAnswered", reinterpret_cast<HANDLE>(1));
    Sleep(50); // let the dialog finish initialising before it is read and answered
    std::vector<std::string> texts;
    EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
    TSeenDialog seen{WindowText(window), ""};
    for (const std::string& text : texts)
        seen.Text += (seen.Text.empty() ? "" : "\n") + text;
    {
        std::lock_guard<std::mutex> guard(self->Lock);
        self->Dialogs.push_back(seen);
    }
    if (self->Prepare)
        self->Prepare(window);
    // PostMessage rather than SendMessage, because the UI thread is inside the modal loop and the
    // helper must not wait on it.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(self->Answer, BN_CLICKED), 0);
    return TRUE;
}

std::string TPlantedMessage::Text() const {
    // Writes the headers in the order From, To, Subject, Date, which differs from the order of the
    // fields.
    return "From:" + From + "\r\nTo:" + To + "\r\nSubject:" + Subject + "\r\nDate:" + Date + "\r\n\r\n" + Body;
}

std::vector<uint8_t> ImageWithMessages(const std::vector<TPlantedMessage>& messages, uint32_t sectors) {
    std::vector<uint8_t> image(static_cast<size_t>(sectors) * 512, 0);
    for (size_t i = 0; i < messages.size(); ++i) {
        std::string text = messages[i].Text();
        // Message i starts at sector 2 + 4i, so message 0 is at byte 1024 and message 1 at byte
        // 3072. Text of 2048 bytes or more is rejected, so at least one zero byte follows each
        // message.
        size_t offset = (2 + 4 * i) * 512;
        if (offset + text.size() > image.size() || text.size() >= 4 * 512)
            throw std::logic_error("planted message does not fit its four sectors");
        std::copy(text.begin(), text.end(), image.begin() + offset);
    }
    return image;
}

TScratchFolder::TScratchFolder() {
    // The process id and a per-process counter keep folders apart, both within one run and between
    // runs at the same time.
    static int counter = 0;
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temp);
    Path_ = std::string(temp) + "ostrevan-wintest-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    CreateDirectoryA(Path_.c_str(), nullptr);
}

TScratchFolder::~TScratchFolder() {
    for (const std::string& name : Files()) {
        // Clears attributes such as read-only first, so that DeleteFileA can remove files a test
        // wrote that way.
        SetFileAttributesA(File(name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(File(name).c_str());
    }
    RemoveDirectoryA(Path_.c_str());
}

std::vector<std::string> TScratchFolder::Files() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // The "\\*" search also returns "." and "..". They carry the directory attribute, so the check
    // below drops them.
    HANDLE search = FindFirstFileA((Path_ + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    WriteWholeFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WindowText(HWND window) {
    // The extra byte holds the terminator that GetWindowTextA writes. The string is then cut to
    // the count of characters actually copied.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string ComboBoxExItemText(HWND box, LRESULT index) {
    char text[MAX_PATH * 2] = {};
    COMBOBOXEXITEMA item = {};
    item.mask = CBEIF_TEXT;
    item.iItem = index;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    SendMessageA(box, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return text;
}

HWND WaitForProgressWindow() {
    HWND wait = nullptr;
    // 3000 polls of 10 ms give about 30 s. A window that is found still costs one more pause.
    for (int k = 0; k < 3000 && !wait; ++k) {
        wait = FindWindowA("TfrmWait", nullptr);
        Sleep(10);
    }
    return wait;
}

std::string WithoutLineFeeds(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

std::string ShownValue(const std::string& stored) {
    const size_t first = stored.find_first_not_of(" \t");
    // Trims spaces and tabs from both ends: "  a b \t" gives "a b", and a value of only blanks
    // gives "".
    return first == std::string::npos ? std::string() : stored.substr(first, stored.find_last_not_of(" \t") - first + 1);
}
