// The image readers over damaged images: the input written as an image file (the libraries read files by name)
// under a name that the format's file set wants, opened by OpenVolumeSource as the program opens it, and read
// through the sector window. Opening may fail with TVolumeError; nothing may crash, hang or read out of bounds.
// Input: the form (1 byte: E01, VHD, VMDK, QCOW2, split raw, stream), then the file's bytes.
#include "tests/fuzz/FuzzInput.h"
#include "volume/DiskBuffer.h"
#include "volume/StreamVolumeSource.h"
#include "volume/VolumeError.h"
#include "volume/VolumeSource.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("ostrevan-image-fuzz-" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the first and last sectors and a few between: a damaged header may claim a disk of any size.
void ReadThrough(TDiskBuffer& window) {
    const uint64_t bytes = window.SectorCount() * window.SectorSize();
    for (uint64_t offset : {uint64_t{0}, bytes / 3, bytes / 2, bytes > 8192 ? bytes - 8192 : 0}) {
        const TBuffData data = window.ReadBytes(offset, 8192);
        FUZZ_CHECK(data.size() == 8192);
    }
    for (uint64_t offset = 0; offset < std::min<uint64_t>(bytes, 1 << 20); offset += 65536)
        window.ViewBytes(offset, 4096);
    window.UnreadableSectors();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    const uint8_t form = input.Byte() % 6;
    const std::string_view bytes = input.Rest();
    try {
        std::unique_ptr<IVolumeSource> source;
        if (form == 5) {
            auto at = std::make_shared<size_t>(0);
            source = std::make_unique<TStreamVolumeSource>("stream", 512, [bytes, at](uint8_t* buffer, size_t length) {
                const size_t take = std::min({length, bytes.size() - *at, size_t{777}});
                std::copy_n(bytes.data() + *at, take, buffer);
                *at += take;
                return take;
            });
        } else {
            static const char* const kNames[] = {"disk.E01", "disk.vhd", "disk.vmdk", "disk.qcow2", "disk.001"};
            fs::remove_all(Folder());
            fs::create_directories(Folder());
            const fs::path path = Folder() / kNames[form];
            if (form == 4) { // two pieces
                WriteFile(path, bytes.substr(0, bytes.size() / 2));
                WriteFile(Folder() / "disk.002", bytes.substr(bytes.size() / 2));
            } else {
                WriteFile(path, bytes);
            }
            source = OpenVolumeSource(path.string());
        }
        TDiskBuffer window(std::move(source), 1 << 16);
        ReadThrough(window);
    } catch (const TVolumeError&) {
    }
    return 0;
}
