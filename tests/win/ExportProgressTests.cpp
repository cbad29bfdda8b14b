// Export Selected as Mailbox, and long exports: the progress window with Cancel, the window kept painted, what was
// written before a cancel kept whole and counted.
#include "MainWindowTestSupport.h"

#include "engine/MboxWriter.h"
#include "ui/MailboxExport.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Five messages, and one whose body holds lines that a mailbox has to escape.
std::vector<TPlantedMessage> MailboxMessages() {
    std::vector<TPlantedMessage> messages = FiveMessages();
    messages.push_back({" Mon, 01 Mar 2004 08:00:00 +0100", " \"Fromm, Erich\" <erich@example.org>", " to@example.org",
                        " lines beginning with From",
                        "From the start:\r\n>From a quote\r\n>>From deeper\r\n"});
    return messages;
}

// The build's ostrevan-scan; the build names it by its path on the build machine ("/..." under Wine: drive Z:).
std::string CommandLineProgram() {
    std::string path = OSTREVAN_SCAN_EXE;
    if (!path.empty() && path[0] == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

// Runs a program and waits for it; its exit code.
DWORD RunCommandLine(std::string commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return GetLastError() | 0x80000000u;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

TEST_F(MainWindowTest, TheMailboxHoldsTheTickedMessagesByteForByteAsTheCommandLineWritesThem) {
    const std::string image = OpenImage(MailboxMessages());
    Command(kIdScan);
    ASSERT_EQ(Window().FoundEmails().Size(), MailboxMessages().size());
    Command(kIdSelectAll);
    const std::string mailbox = Scratch.File("desktop.mbox");
    std::string suggested;
    Window().SetSavePicker([&](HWND, const std::string&, const std::string& offered) {
        suggested = offered;
        return mailbox;
    });
    TDialogWatcher watcher(IDOK);
    Command(kMenuExportMailbox);
    std::vector<TSeenDialog> seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].Text.find("6 messages were written to the mailbox " + mailbox), std::string::npos)
        << seen[0].Text;
    EXPECT_EQ(suggested, "Recovered.mbox") << "no export yet: no folder to suggest";

    const std::string cli = Scratch.File("cli.mbox");
    ASSERT_EQ(RunCommandLine("\"" + CommandLineProgram() + "\" \"" + image + "\" --export-mbox \"" + cli + "\""), 0u);
    const std::string expected = ReadWholeFile(cli);
    ASSERT_NE(expected.find(">>>From deeper"), std::string::npos) << "the case that needs escaping is there";
    EXPECT_EQ(ReadWholeFile(mailbox), expected);
}

TEST_F(MainWindowTest, TheMailboxExportNeverWritesOverAFileAndNamesIt) {
    ScanImage(FiveMessages());
    Command(kIdSelectAll);
    const std::string taken = Scratch.File("taken.mbox");
    WriteWholeFile(taken, std::string("the user's own mailbox"));
    Window().SetSavePicker([&](HWND, const std::string&, const std::string&) { return taken; });
    TDialogWatcher watcher(IDOK);
    Command(kMenuExportMailbox);
    std::vector<TSeenDialog> seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].Text.find(taken), std::string::npos) << seen[0].Text;
    EXPECT_NE(seen[0].Text.find("already exists, not overwritten"), std::string::npos) << seen[0].Text;
    EXPECT_EQ(ReadWholeFile(taken), "the user's own mailbox");
}

// The only state kept between runs: the folder of the last export, where the next run's folder dialog opens.
TEST_F(MainWindowTest, TheLastExportFolderIsKeptForTheNextRunInTheUsersSettings) {
    TScratchFolder folder;
    std::vector<std::string> initial;
    auto picker = [&](HWND, const std::string&, const std::string& offered, bool) {
        initial.push_back(offered);
        return folder.Path();
    };
    for (int run = 0; run < 2; ++run) {
        if (run == 1) { // the program started again
            Main.reset();
            Main = std::make_unique<TfrmMain>(TestApplication());
            Main->SetSpool(SpoolFolder.Path());
            Main->SetSettings(TUserSettings(SettingsKey));
            TestApplication().SetMainWindow(Main->Handle());
        }
        Window().SetFolderPicker(picker);
        ScanImage(FiveMessages());
        Command(kIdSelectAll);
        TDialogWatcher watcher(IDOK);
        Command(kIdSaveEmail);
        EXPECT_EQ(watcher.Seen().size(), 1u);
    }
    EXPECT_EQ(initial, (std::vector<std::string>{"", folder.Path()}));
    EXPECT_EQ(TUserSettings(SettingsKey).LastExportFolder(), folder.Path());
}

// A cancelled mailbox keeps the entries written until then, each whole, and counts them.
TEST(MailboxExportTest, ACancelledMailboxKeepsTheWholeEntriesWrittenUntilThen) {
    TScratchFolder scratch;
    const std::vector<TPlantedMessage> planted = MailboxMessages();
    auto source = [&](size_t index, TEmail& email, std::string&) {
        email.FullText = planted[index].Text();
        email.From = planted[index].From;
        email.Date = planted[index].Date;
        return true;
    };
    const std::vector<size_t> all = {0, 1, 2, 3, 4, 5};
    const std::string path = scratch.File("cancelled.mbox");
    const TMailboxOutcome outcome = ExportMailbox(path, all, source, [](uint64_t done) { return done < 4; });
    EXPECT_TRUE(outcome.Created);
    EXPECT_TRUE(outcome.Cancelled);
    EXPECT_EQ(outcome.Written, 4u);
    std::string expected;
    for (size_t i = 0; i < 4; ++i) {
        TEmail email;
        std::string error;
        source(i, email, error);
        TMboxWriter::AppendEntry(email, expected);
    }
    EXPECT_EQ(ReadWholeFile(path), expected);
    // The last message's answer comes after it was written: nothing is left undone, so nothing is cancelled.
    const TMailboxOutcome whole =
        ExportMailbox(scratch.File("whole.mbox"), all, source, [](uint64_t done) { return done < 6; });
    EXPECT_FALSE(whole.Cancelled);
    EXPECT_EQ(whole.Written, 6u);
}

// What a user does during a long export: waits for the progress window, sees the main window repaint (made dirty
// here), then presses Esc in the progress window.
struct TExportUser {
    std::atomic<bool> Painted{false};
    std::string Amount;
    void Run(HWND main) {
        HWND wait = WaitForProgressWindow();
        if (!wait)
            return;
        InvalidateRect(main, nullptr, TRUE);
        for (int k = 0; k < 500 && !Painted; ++k) {
            Painted = !GetUpdateRect(main, nullptr, FALSE);
            Sleep(10);
        }
        for (int k = 0; k < 3000; ++k) {
            Amount = WindowText(GetDlgItem(wait, kIdWaitAmount));
            if (Amount.find("messages written") != std::string::npos && Amount.rfind("0 %: 0 of", 0) != 0)
                break;
            Sleep(10);
        }
        PostMessageA(GetDlgItem(wait, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 0);
    }
};

std::vector<TPlantedMessage> SmallMessages(int count) {
    std::vector<TPlantedMessage> messages;
    for (int i = 0; i < count; ++i)
        messages.push_back({" Sat, 06 Mar 2004 10:00:00 +0000", " s" + std::to_string(i) + "@example.com",
                            " to@example.org", " n" + std::to_string(i), "Body " + std::to_string(i) + ".\r\n"});
    return messages;
}

TEST_F(MainWindowTest, ALongExportShowsProgressKeepsTheWindowPaintedAndCancelKeepsWhatWasWritten) {
    constexpr size_t kMessages = 20000;
    const std::vector<TPlantedMessage> planted = SmallMessages(kMessages);
    const std::string image = Scratch.File("many.img");
    WriteWholeFile(image, DenseImageWithMessages(planted));
    Window().AddDiskImage(image);
    Command(kIdScan);
    ASSERT_EQ(Window().FoundEmails().Size(), kMessages);
    Command(kIdSelectAll);
    TScratchFolder folder;
    Window().SetFolderPicker([&](HWND, const std::string&, const std::string&, bool) { return folder.Path(); });

    TExportUser user;
    std::thread userThread([&] { user.Run(Handle()); });
    TDialogWatcher watcher(IDOK);
    Command(kIdSaveEmail);
    userThread.join();
    const std::vector<TSeenDialog> seen = watcher.Seen();

    EXPECT_TRUE(user.Painted) << "the main window repainted during the export";
    EXPECT_NE(user.Amount.find(" of 20,000 messages written"), std::string::npos) << user.Amount;
    EXPECT_EQ(FindWindowA("TfrmWait", nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(Handle()));
    const std::vector<std::string> files = folder.Files();
    ASSERT_GT(files.size(), 0u);
    ASSERT_LT(files.size(), kMessages) << "cancelled mid-way";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].Text.find("The export was cancelled. " + std::to_string(files.size()) + " files were written to " +
                                folder.Path()),
              std::string::npos)
        << seen[0].Text;
    EXPECT_NE(seen[0].Text.find(std::to_string(kMessages - files.size()) + " messages ticked were not exported"),
              std::string::npos)
        << seen[0].Text;
    // Ticked rows go in the list's order: the files are the first ones, each whole.
    for (size_t k = 0; k < files.size(); ++k)
        ASSERT_EQ(ReadWholeFile(folder.File("RecoveredEmail" + std::to_string(k) + ".eml")), planted[k].Text()) << k;
}

} // namespace

namespace {

bool MenuItemUsable(HWND window, UINT id) {
    return (GetMenuState(GetMenu(window), id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

// During a scan the menu bar works: Scan > Cancel cancels it, other commands (a shortcut key's too) wait for
// nothing and do nothing; File > Exit cancels and then closes.
TEST_F(MainWindowTest, DuringAScanTheMenusCancelItAndNothingElseRuns) {
    int scans = 0;
    bool cancelUsable = false, scanUsable = true, windowEnabled = false;
    Window().SetScanRequestHook([&](TScanRequest&) {
        ++scans;
        windowEnabled = IsWindowEnabled(Handle()) != FALSE;
        cancelUsable = MenuItemUsable(Handle(), kMenuCancel);
        scanUsable = MenuItemUsable(Handle(), kIdScan);
        PostMessageA(Handle(), WM_COMMAND, kIdScan, 0);      // F5 again: no second scan
        PostMessageA(Handle(), WM_COMMAND, kIdSaveEmail, 0); // no export box
        PostMessageA(Handle(), WM_COMMAND, kMenuCancel, 0);  // Scan > Cancel
    });
    TDialogWatcher watcher;
    ScanImage(FiveMessages());
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(windowEnabled) << "the menu bar and the close box take clicks";
    EXPECT_TRUE(cancelUsable);
    EXPECT_FALSE(scanUsable);
    EXPECT_TRUE(Window().LastScanEnd().Cancelled);
    EXPECT_TRUE(watcher.Seen().empty());
    EXPECT_FALSE(MenuItemUsable(Handle(), kMenuCancel)) << "grey again once the scan is over";
    EXPECT_TRUE(MenuItemUsable(Handle(), kIdScan));
    EXPECT_TRUE(IsWindowEnabled(Window().lvFoundEmails()));

    Window().SetScanRequestHook([&](TScanRequest&) { PostMessageA(Handle(), WM_COMMAND, kMenuExit, 0); });
    ScanImage(FiveMessages());
    EXPECT_TRUE(Window().LastScanEnd().Cancelled);
    HWND window = Handle();
    PumpMessages();
    EXPECT_FALSE(IsWindow(window)) << "File > Exit closes the window once the scan has stopped";
}

} // namespace
