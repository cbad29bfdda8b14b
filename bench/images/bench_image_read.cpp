// Reads every sector of an image through the same source the scan opens (for an E01 or a QCOW2, the library's
// own reads) in 2 MiB requests, as the window does, and does nothing with them: what reading alone costs.
//     bench_image_read IMAGE
#include "volume/VolumeError.h"
#include "volume/VolumeSource.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_image_read IMAGE\n");
        return 2;
    }
    try {
        const auto source = OpenVolumeSource(argv[1]);
        const uint32_t sectorSize = source->SectorSize();
        const uint64_t sectors = source->LengthBytes() / sectorSize;
        const uint32_t perRead = (2u << 20) / sectorSize;
        std::vector<uint8_t> buffer(static_cast<size_t>(perRead) * sectorSize);
        uint64_t sum = 0;
        for (uint64_t first = 0; first < sectors; first += perRead) {
            const uint32_t count = static_cast<uint32_t>(sectors - first < perRead ? sectors - first : perRead);
            if (!source->ReadSectors(first, count, buffer.data()))
                std::fprintf(stderr, "bench_image_read: sectors from %llu failed\n", static_cast<unsigned long long>(first));
            sum += buffer[0];
        }
        std::printf("%llu sectors read (%llu)\n", static_cast<unsigned long long>(sectors),
                    static_cast<unsigned long long>(sum));
    } catch (const TVolumeError& error) {
        std::fprintf(stderr, "bench_image_read: %s\n", error.what());
        return 1;
    }
    return 0;
}
