// A raw image cut into pieces (disk.001, disk.002, ... or disk.dd.001, ...), read as the one disk they make up.
#pragma once

#include "volume/ReadOnlyFile.h"
#include "volume/VolumeSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSplitVolumeSource : public IVolumeSource {
public:
    // The pieces that follow `firstPiece` when its name ends in a number of three or more digits (.000 or .001)
    // and the next number's file exists: every piece in order, the first included; empty when it is not the
    // first piece of a split image.
    static std::vector<std::string> PiecesOf(const std::string& firstPiece);

    // Opens every piece; raises TVolumeError naming the piece and the cause when one cannot be read.
    TSplitVolumeSource(const std::vector<std::string>& pieces, uint32_t sectorSize);
    ~TSplitVolumeSource() override;

    const std::string& Name() const override { return name_; }
    uint32_t SectorSize() const override { return sectorSize_; }
    uint64_t LengthBytes() const override { return lengthBytes_; }
    bool ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) override;

private:
    std::string name_;
    uint32_t sectorSize_;
    uint64_t lengthBytes_ = 0;
    std::vector<std::unique_ptr<TReadOnlyFile>> pieces_;
    std::vector<uint64_t> starts_; // each piece's first byte in the disk
};
