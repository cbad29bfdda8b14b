/*
 * Cuts sector reads out of the byte reads that each format's ReadAt supplies, bounded by the disk
 * length SetLength records.
 */
#include "volume/LibraryVolumeSource.h"
#include "volume/VolumeError.h"

#include <limits>

bool TLibraryVolumeSource::ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) {
    // Keeps firstSector * sectorSize_ from overflowing, with room to spare.
    if (firstSector > std::numeric_limits<uint64_t>::max() / sectorSize_ / 2)
        return false;
    uint64_t offset = firstSector * sectorSize_;
    size_t left = static_cast<size_t>(count) * sectorSize_;
    // Written as a subtraction so offset + left cannot overflow.
    if (offset > lengthBytes_ || left > lengthBytes_ - offset)
        return false;
    while (left > 0) {
        // ReadAt may return less than asked; the loop resumes where it stopped, and a zero return
        // ends it so it cannot spin.
        const int64_t got = ReadAt(offset, buffer, left);
        if (got <= 0)
            return false;
        offset += static_cast<uint64_t>(got);
        buffer += got;
        left -= static_cast<size_t>(got);
    }
    return true;
}

void TLibraryVolumeSource::SetLength(uint64_t lengthBytes) {
    lengthBytes_ = lengthBytes;
    if (lengthBytes_ == 0)
        Fail("the disk it holds is empty (0 bytes)");
    if (lengthBytes_ < sectorSize_)
        Fail("the disk it holds is smaller than one sector of " + std::to_string(sectorSize_) + " bytes");
}

void TLibraryVolumeSource::Fail(const std::string& cause) const {
    throw TVolumeError("Cannot read \"" + name_ + "\": " + cause);
}
