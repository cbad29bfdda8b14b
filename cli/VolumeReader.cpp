/*
 * Reads any byte range of a volume by fetching the whole sectors that cover it, in batches of up
 * to kBatchBytes, into one reused aligned buffer. It trims the batches to the range asked for.
 * VolumeFingerprint hashes two such reads and the volume's length.
 */
#include "cli/VolumeReader.h"

#include "cli/Sha256.h"

#include <algorithm>
#include <memory>

bool TVolumeReader::Read(uint64_t offset, uint64_t count, std::string& bytes) {
    bytes.clear();
    const uint64_t sectors = source_.LengthBytes() / sectorSize_;
    uint64_t sector = offset / sectorSize_;
    // Rounds up to the sector after the last byte. With 512-byte sectors, offset 700 and count 100
    // give sector 1, end 2 and skip 188.
    const uint64_t end = (offset + count + sectorSize_ - 1) / sectorSize_;
    if (offset + count < offset || end > sectors)
        return false;
    uint64_t skip = offset % sectorSize_;
    while (sector < end) {
        const auto batch = static_cast<uint32_t>(std::min<uint64_t>(end - sector, std::max<uint64_t>(1, kBatchBytes / sectorSize_)));
        uint8_t* buffer = Buffer(batch);
        if (!source_.ReadSectors(sector, batch, buffer))
            return false;
        // The first batch drops `skip`, and the last stops at `count`. In the example, min(512 -
        // 188, 100) takes 100 bytes.
        const uint64_t take = std::min<uint64_t>(uint64_t{batch} * sectorSize_ - skip, count - bytes.size());
        bytes.append(reinterpret_cast<const char*>(buffer) + skip, static_cast<size_t>(take));
        skip = 0;
        sector += batch;
    }
    return true;
}

uint8_t* TVolumeReader::Buffer(uint32_t sectors) {
    const size_t alignment = std::min<size_t>(sectorSize_, 4096);
    const size_t wanted = size_t{sectors} * sectorSize_;
    // The extra `alignment` bytes give std::align room to find an aligned start inside the
    // storage.
    if (storage_.size() < wanted + alignment)
        storage_.resize(wanted + alignment);
    void* at = storage_.data();
    size_t room = storage_.size();
    return static_cast<uint8_t*>(std::align(alignment, wanted, at, room));
}

std::string VolumeFingerprint(IVolumeSource& source) {
    constexpr uint64_t kSampleBytes = 64 << 10;
    const uint64_t length = source.LengthBytes() / source.SectorSize() * source.SectorSize();
    const uint64_t head = std::min(length, kSampleBytes);
    // The tail never starts before the head's end, so no bytes are hashed twice. At 100 KiB, the
    // tail is bytes 64–100 KiB.
    const uint64_t tailStart = std::max(head, length - std::min(length, kSampleBytes));
    TVolumeReader reader(source);
    std::string first;
    std::string last;
    if (!reader.Read(0, head, first) || !reader.Read(tailStart, length - tailStart, last))
        return {};
    return Sha256Hex(first + last + std::to_string(length));
}
