// The desktop program's drive scan on the 9x family: the volume is read through the VWIN32 device (here a fake that
// serves a disk image), never through a volume device, and the walk runs on one thread.
#include "MainWindowTestSupport.h"

#include "volume/DeviceFile.h"
#include "volume/RawDiskAccess.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Windows 98 SE as the version query tells it, with a VWIN32 device whose DOS reads serve `disk`.
class TFake98 final : public IWin32System {
public:
    explicit TFake98(std::vector<uint8_t> disk) : Disk(std::move(disk)) {}
    bool QueryVersion(TOsVersion& version) override {
        version = {4, 10, 2222, 1, " A "}; // VER_PLATFORM_WIN32_WINDOWS
        return true;
    }
    bool OpenVWin32() override { return true; }
    bool VWin32DeviceIoControl(uint32_t code, TDIOCRegisters& registers, const TDosMemory& memory) override {
        Codes.push_back(code);
        const uint64_t begin = uint64_t{memory.Packet->StartSector} * 512;
        for (uint64_t i = 0; i < uint64_t{memory.Packet->Sectors} * 512; ++i)
            memory.Buffer[i] = begin + i < Disk.size() ? Disk[begin + i] : 0;
        registers.Flags = 0;
        return true;
    }
    std::vector<uint32_t> Codes;

private:
    std::vector<uint8_t> Disk;
};

TEST_F(MainWindowTest, ADriveScanOnThe9xFamilyReadsThroughVWin32OnOneThread) {
    TFake98 fake(ImageWithMessages({FiveMessages()[0], FiveMessages()[1]}));
    std::vector<std::string> devicesOpened;
    unsigned threads = 99;
    // The free-space figures of C: (under Wine, the host's disk) give the volume's size: the walk is kept to the
    // image's sectors.
    Window().SetScanRequestHook([&](TScanRequest& request) {
        request.EndSector = 64;
        request.HalfWindowBytes = 16 * 512;
        threads = request.Threads;
    });
    SetWin32System(&fake);
    SetDeviceFileOpener([&](const std::string& path, uint32_t& error) -> std::unique_ptr<IDeviceFile> {
        devicesOpened.push_back(path);
        error = 5;
        return nullptr;
    });
    ASSERT_TRUE(Window().SelectDrive("C:\\"));
    TDialogWatcher watcher;
    Command(kIdScan);
    SetDeviceFileOpener({});
    SetWin32System(nullptr);
    EXPECT_TRUE(watcher.Seen().empty());
    EXPECT_TRUE(devicesOpened.empty()) << devicesOpened.front();
    ASSERT_FALSE(fake.Codes.empty());
    EXPECT_EQ(fake.Codes.front(), kVWin32DiocDosDriveInfo) << "98 SE reads by Int 21h function 7305h";
    EXPECT_EQ(threads, 1u);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Window().FoundEmails().FullText(1), FiveMessages()[1].Text());
}

} // namespace
