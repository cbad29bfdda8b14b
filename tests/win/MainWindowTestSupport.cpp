/*
 * Builds a fresh main window for each test, with its own registry settings key and spool folder.
 * SetUp registers the window as the test application's main window, shows it and handles pending
 * messages; TearDown undoes these steps in reverse order. The helpers drive the window with the
 * WM_COMMAND and WM_NOTIFY messages that a user's clicks would send, and read the list back as
 * captions and tick states. FiveMessages and DenseImageWithMessages supply the message data and
 * the disk image bytes that the tests scan.
 */
#include "MainWindowTestSupport.h"

const std::vector<TPlantedMessage>& FiveMessages() {
    // A function-local static, built once and shared by every test. The tests index into it, and
    // their sort expectations depend on exactly this found order.
    static const std::vector<TPlantedMessage> messages = {
        {" Wed, 03 Mar 2004 09:00:00 +0000", " carol@example.com", " dave@example.org", " charlie",
         "Meeting moved to Thursday.\r\n"},
        {" Mon, 01 Mar 2004 09:00:00 +0000", " alice@example.com", " bob@example.org", " alpha",
         "Please find the invoice below.\r\nTotal: 12 EUR\r\n"},
        {" Fri, 05 Mar 2004 09:00:00 +0000", " erin@example.com", " frank@example.org", " Echo", "Lunch at noon?\r\n"},
        {" Tue, 02 Mar 2004 09:00:00 +0000", " Bob@example.com", " carol@example.org", " Bravo",
         "Second InVoIcE, overdue.\r\n"},
        {" Thu, 04 Mar 2004 09:00:00 +0000", " dave@example.com", " erin@example.org", " delta", "Nothing to see.\r\n"},
    };
    return messages;
}

void MainWindowTest::SetUp() {
    static int counter = 0;
    // The key joins the process id and a per-process counter, so successive tests and parallel
    // test processes get different keys; the third test in process 1234 gets "...\1234-3".
    SettingsKey = "Software\\Ostrevan-tests\\" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    Main = std::make_unique<TfrmMain>(TestApplication());
    Main->SetSpool(SpoolFolder.Path());
    Main->SetSettings(TUserSettings(SettingsKey));
    TestApplication().SetMainWindow(Main->Handle());
    Main->Show();
    // Handles the messages posted while the window was created and shown, before the test body
    // runs.
    PumpMessages();
}

void MainWindowTest::TearDown() {
    Main.reset();
    // Cleared only after the window is destroyed, so the application never holds a handle to a
    // window that no longer exists.
    TestApplication().SetMainWindow(nullptr);
    PumpMessages();
    // Return values are ignored: a key that cannot be deleted stays behind without failing the
    // test.
    RegDeleteKeyA(HKEY_CURRENT_USER, SettingsKey.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Ostrevan-tests"); // once the last test's key is gone
}

std::string MainWindowTest::OpenImage(const std::vector<TPlantedMessage>& messages, const std::string& name) {
    std::string path = Scratch.File(name);
    WriteWholeFile(path, ImageWithMessages(messages));
    // AddDiskImage also selects the new item, which ScanImage relies on; the path is returned so
    // tests can compare drive box entries with it.
    Main->AddDiskImage(path);
    return path;
}

void MainWindowTest::ScanImage(const std::vector<TPlantedMessage>& messages) {
    OpenImage(messages);
    Command(kIdScan);
}

void MainWindowTest::Command(int id) {
    // Sent synchronously, so the command handler has finished when Command returns.
    SendMessageA(Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void MainWindowTest::ClickColumn(int column) {
    NMLISTVIEW click = {};
    click.hdr.hwndFrom = Main->lvFoundEmails();
    click.hdr.idFrom = kIdFoundEmails;
    click.hdr.code = LVN_COLUMNCLICK;
    // A column click names no item, so iItem is -1; the column goes in iSubItem.
    click.iItem = -1;
    click.iSubItem = column;
    SendMessageA(Handle(), WM_NOTIFY, kIdFoundEmails, reinterpret_cast<LPARAM>(&click));
}

void MainWindowTest::ClickRow(int row) {
    // The row is selected first, so the list is already in the state a real click leaves before
    // the window sees NM_CLICK.
    List().Select(row);
    NMITEMACTIVATE click = {};
    click.hdr.hwndFrom = Main->lvFoundEmails();
    click.hdr.idFrom = kIdFoundEmails;
    click.hdr.code = NM_CLICK;
    click.iItem = row;
    SendMessageA(Handle(), WM_NOTIFY, kIdFoundEmails, reinterpret_cast<LPARAM>(&click));
}

void MainWindowTest::SetKeyword(const std::string& keyword) {
    // Only sets the text; nothing filters until Apply runs.
    SetWindowTextA(Main->txtFilter(), keyword.c_str());
}

std::vector<std::string> MainWindowTest::Captions() {
    std::vector<std::string> captions;
    // Reads the rows as shown, so the result reflects any sort and filter.
    for (int row = 0; row < List().Count(); ++row)
        captions.push_back(List().Text(row));
    return captions;
}

std::vector<bool> MainWindowTest::Checks() {
    std::vector<bool> checks;
    for (int row = 0; row < List().Count(); ++row)
        checks.push_back(List().Checked(row));
    return checks;
}

std::vector<uint8_t> DenseImageWithMessages(const std::vector<TPlantedMessage>& messages) {
    constexpr size_t kRunBytes = 64 * 1024;
    std::vector<uint8_t> image(512, 0); // sector 0 is never examined
    std::string run;
    auto endRun = [&] {
        image.insert(image.end(), run.begin(), run.end());
        // Appends the run, rounds up to a whole sector and adds one more zero sector. For example,
        // 512 bytes plus a 65,600-byte run gives 66,112 bytes, rounded up to 66,560, then 67,072.
        image.resize((image.size() + 511) / 512 * 512 + 512, 0);
        run.clear();
    };
    for (const TPlantedMessage& message : messages) {
        // Messages are joined with no separator. A run closes once it reaches 64 KiB, so it can
        // overrun by up to one message.
        run += message.Text();
        if (run.size() >= kRunBytes)
            endRun();
    }
    // Closes a final partial run. With no messages the image is just the 512-byte zero sector.
    if (!run.empty())
        endRun();
    return image;
}
