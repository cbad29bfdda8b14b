// Bytes of a volume at any offset, read in whole sectors into a buffer aligned as devices need it.
#pragma once

#include "volume/VolumeSource.h"

#include <cstdint>
#include <string>
#include <vector>

class TVolumeReader {
public:
    explicit TVolumeReader(IVolumeSource& source) : source_(source), sectorSize_(source.SectorSize()) {}

    // The `count` bytes from `offset`; false when a sector among them cannot be read or lies past the last whole
    // sector.
    bool Read(uint64_t offset, uint64_t count, std::string& bytes);

private:
    static constexpr uint64_t kBatchBytes = 1 << 20;

    uint8_t* Buffer(uint32_t sectors);

    IVolumeSource& source_;
    uint32_t sectorSize_;
    std::vector<uint8_t> storage_;
};

// A fingerprint of the volume, the same wherever it is read from: the SHA-256 of its first and last 64 KiB of
// whole sectors (of all of it when smaller) and of its length. Empty when those sectors cannot be read.
std::string VolumeFingerprint(IVolumeSource& source);
