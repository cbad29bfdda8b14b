// What every image read through a library has in common: sectors cut from the library's byte reads at offsets
// of the disk the image holds. Each format supplies its reads.
#pragma once

#include "volume/VolumeSource.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TLibraryVolumeSource : public IVolumeSource {
public:
    const std::string& Name() const override { return name_; }
    uint32_t SectorSize() const override { return sectorSize_; }
    uint64_t LengthBytes() const override { return lengthBytes_; }
    // False when the library fails or returns less than asked (the window then reads in halves and counts
    // the sectors that still fail).
    bool ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) override;

protected:
    TLibraryVolumeSource(std::string name, uint32_t sectorSize) : name_(std::move(name)), sectorSize_(sectorSize) {}
    // Reads up to `length` bytes of the disk at `offset`; the bytes read, or -1 on an error.
    virtual int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) = 0;
    // Raises TVolumeError when the disk holds no whole sector.
    void SetLength(uint64_t lengthBytes);
    [[noreturn]] void Fail(const std::string& cause) const;

private:
    std::string name_;
    uint32_t sectorSize_;
    uint64_t lengthBytes_ = 0;
};
