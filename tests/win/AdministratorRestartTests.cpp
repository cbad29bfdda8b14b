// A drive scan that Windows refuses for lack of rights: the window says so and offers to start again as
// administrator with the same drive chosen. The volume device is a fake that refuses as Windows would.
#include "MainWindowTestSupport.h"

#include "ui/StartArguments.h"
#include "volume/DeviceFile.h"
#include "volume/RawDiskAccess.h"
#include "volume/VolumeError.h"

#include <string>
#include <vector>

namespace {

// The version query of a Windows of the NT family, `major`.`minor`; no 9x device.
class TNtVersion final : public IWin32System {
public:
    TNtVersion(uint32_t major, uint32_t minor) : Major(major), Minor(minor) {}
    bool QueryVersion(TOsVersion& version) override {
        version = {};
        version.MajorVersion = Major;
        version.MinorVersion = Minor;
        version.PlatformId = 2; // VER_PLATFORM_WIN32_NT
        return true;
    }
    bool OpenVWin32() override { return false; }
    bool VWin32DeviceIoControl(uint32_t, TDIOCRegisters&, const TDosMemory&) override { return false; }

private:
    uint32_t Major, Minor;
};

std::vector<std::string> AllCaptions(int count) {
    std::vector<std::string> captions;
    for (int i = 0; i < count; ++i)
        captions.push_back(std::to_string(i));
    return captions;
}

class AdministratorRestartTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Window().SetRestarter([this](HWND, const std::string& arguments, unsigned long& error) {
            Restarts.push_back(arguments);
            error = RestartError;
            return RestartError == 0;
        });
    }
    void TearDown() override {
        SetWin32System(nullptr);
        MainWindowTest::TearDown();
    }

    // Scan with a volume device that refuses to open, as Vista and later refuse a program without the rights;
    // the boxes that come up are answered with `answer`.
    std::vector<TSeenDialog> ScanRefused(int answer) {
        SetDeviceFileOpener([this](const std::string& path, uint32_t& error) -> std::unique_ptr<IDeviceFile> {
            Opened.push_back(path);
            error = ERROR_ACCESS_DENIED;
            return nullptr;
        });
        TDialogWatcher watcher(answer);
        Command(kIdScan);
        SetDeviceFileOpener({});
        return watcher.Seen();
    }

    // What the user sees of the window, to tell that nothing changed.
    struct TState {
        std::vector<std::string> Captions;
        std::string Preview, Status;
        LRESULT Selected = -1;
        size_t Drives = 0;
        bool operator==(const TState&) const = default;
    };
    TState State() {
        return {Captions(), Preview(), WindowText(Window().sbStatus()),
                SendMessageA(Window().cbDrives(), CB_GETCURSEL, 0, 0), Window().DriveRoots().size()};
    }

    std::vector<std::string> Opened;
    std::vector<std::string> Restarts;
    unsigned long RestartError = 0;
};

TEST_F(AdministratorRestartTest, NoToTheOfferLeavesEverythingAsItWas) {
    ScanImage(FiveMessages());
    ClickRow(1);
    ASSERT_TRUE(Window().SelectDrive("C:\\"));
    const TState before = State();
    const std::vector<TSeenDialog> seen = ScanRefused(IDNO);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Title, "Ostrevan 1.0");
    EXPECT_NE(seen[0].Text.find("needs administrator rights to read drive C:\\"), std::string::npos) << seen[0].Text;
    EXPECT_NE(seen[0].Text.find("Start Ostrevan again as administrator, with C:\\ chosen?"), std::string::npos)
        << seen[0].Text;
    EXPECT_EQ(Opened, std::vector<std::string>{"\\\\.\\C:"});
    EXPECT_TRUE(Restarts.empty());
    EXPECT_TRUE(State() == before) << "list, preview, status line and drive box as they were";
    EXPECT_EQ(Window().FoundEmails().FullText(4), FiveMessages()[4].Text());
    EXPECT_TRUE(IsWindowEnabled(Handle()));
    EXPECT_TRUE(IsWindow(Handle()));
}

TEST_F(AdministratorRestartTest, YesStartsTheProgramAgainWithTheSameDriveChosenAndClosesThisWindow) {
    ASSERT_TRUE(Window().SelectDrive("c:\\"));
    ASSERT_EQ(ScanRefused(IDYES).size(), 1u);
    ASSERT_EQ(Restarts.size(), 1u);
    EXPECT_EQ(DriveFromArguments(SplitCommandLine(Restarts[0])), "C:\\") << Restarts[0];
    HWND window = Handle();
    PumpMessages();
    EXPECT_FALSE(IsWindow(window));
}

// Windows' own question answered no (ERROR_CANCELLED): nothing more is said, nothing changes.
TEST_F(AdministratorRestartTest, NoToWindowsOwnQuestionLeavesTheWindowAsItWas) {
    ScanImage(FiveMessages());
    ASSERT_TRUE(Window().SelectDrive("C:\\"));
    const TState before = State();
    RestartError = ERROR_CANCELLED;
    EXPECT_EQ(ScanRefused(IDYES).size(), 1u) << "the offer only";
    EXPECT_EQ(Restarts.size(), 1u);
    EXPECT_TRUE(State() == before);
    EXPECT_TRUE(IsWindow(Handle()));
}

// Before Vista (no such rights to ask for) and for image files (which never need them) the refusal is reported as
// any other: one error box naming the cause, no offer.
TEST_F(AdministratorRestartTest, BeforeVistaAndForImageFilesARefusalIsAnErrorWithoutAnOffer) {
    ScanImage(FiveMessages());
    const std::string image = Window().DriveRoots().back();
    TNtVersion xp(5, 1);
    SetWin32System(&xp);
    ASSERT_TRUE(Window().SelectDrive("C:\\"));
    {
        const std::vector<TSeenDialog> seen = ScanRefused(IDOK);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].Text.find("Cannot read drive C:\\"), std::string::npos) << seen[0].Text;
        EXPECT_EQ(seen[0].Text.find("administrator"), std::string::npos) << seen[0].Text;
    }
    SetWin32System(nullptr);
    Window().SetScanRequestHook([](TScanRequest& request) {
        throw TVolumeError("Cannot read \"" + request.Source + "\": Access denied.", ERROR_ACCESS_DENIED);
    });
    ASSERT_TRUE(Window().SelectDrive(image) || Window().AddDiskImage(image));
    {
        TDialogWatcher watcher;
        Command(kIdScan);
        const std::vector<TSeenDialog> seen = watcher.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].Text.find("administrator"), std::string::npos) << seen[0].Text;
    }
    EXPECT_TRUE(Restarts.empty());
    EXPECT_EQ(Captions(), AllCaptions(5));
}

TEST_F(AdministratorRestartTest, TheStartArgumentChoosesItsDriveInTheDriveBox) {
    for (const std::string& root : Window().DriveRoots()) {
        const std::string drive = DriveFromArguments(SplitCommandLine(DriveArgument(root)));
        if (drive.empty())
            continue; // an opened image, not a drive
        SendMessageA(Window().cbDrives(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        ASSERT_TRUE(Window().SelectDrive(drive)) << root;
        const LRESULT selected = SendMessageA(Window().cbDrives(), CB_GETCURSEL, 0, 0);
        ASSERT_GE(selected, 0);
        EXPECT_EQ(Window().DriveRoots()[static_cast<size_t>(selected)], root);
    }
    EXPECT_FALSE(Window().SelectDrive("Q:\\")) << "a drive the box does not list";
}

} // namespace
