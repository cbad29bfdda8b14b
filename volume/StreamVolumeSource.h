// A volume that arrives as a stream (standard input, a pipe): read once, in order, in pieces kept only while the
// walk may still come back to them, so memory stays flat however long the stream is.
#pragma once

#include "volume/VolumeSource.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class TStreamVolumeSource : public IVolumeSource {
public:
    // Reads the next bytes of the stream, at most `length`; 0 at its end; raises TVolumeError on an error.
    using TReader = std::function<size_t(uint8_t* buffer, size_t length)>;

    static constexpr size_t kPieceBytes = 1 << 20;
    // The walk comes back to a run's first sector, at most one longest run (20 MiB) and one window behind the
    // furthest read; pieces further behind are let go.
    static constexpr uint64_t kKeptBehindBytes = 64ull << 20;

    TStreamVolumeSource(std::string name, uint32_t sectorSize, TReader reader);

    const std::string& Name() const override { return name_; }
    uint32_t SectorSize() const override { return sectorSize_; }
    uint64_t LengthBytes() const override { return received_; }
    bool ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) override;
    bool SequentialOnly() const override { return true; }
    bool LengthFinal() const override { return ended_; }
    void ExtendTo(uint64_t bytes) override;

    // The bytes held now, for tests.
    uint64_t KeptBytes() const { return received_ - keptFrom_; }

private:
    std::string name_;
    uint32_t sectorSize_;
    TReader reader_;
    std::deque<std::vector<uint8_t>> pieces_; // every piece kPieceBytes long, but the last
    uint64_t keptFrom_ = 0;                   // the stream offset of the first piece
    uint64_t received_ = 0;
    bool ended_ = false;
};
