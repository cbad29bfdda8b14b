#include "volume/StreamVolumeSource.h"

#include <algorithm>
#include <cstring>
#include <limits>

TStreamVolumeSource::TStreamVolumeSource(std::string name, uint32_t sectorSize, TReader reader)
    : name_(std::move(name)), sectorSize_(sectorSize), reader_(std::move(reader)) {}

void TStreamVolumeSource::ExtendTo(uint64_t bytes) {
    while (!ended_ && received_ < bytes) {
        if (pieces_.empty() || pieces_.back().size() == kPieceBytes) {
            pieces_.emplace_back();
            pieces_.back().reserve(kPieceBytes);
        }
        std::vector<uint8_t>& last = pieces_.back();
        const size_t had = last.size();
        last.resize(kPieceBytes);
        size_t got = 0;
        try {
            got = reader_(last.data() + had, kPieceBytes - had);
        } catch (...) {
            last.resize(had);
            throw;
        }
        last.resize(had + got);
        received_ += got;
        if (got == 0)
            ended_ = true;
    }
}

bool TStreamVolumeSource::ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) {
    if (firstSector > std::numeric_limits<uint64_t>::max() / sectorSize_ / 2)
        return false;
    const uint64_t begin = firstSector * sectorSize_;
    const uint64_t end = begin + static_cast<uint64_t>(count) * sectorSize_;
    ExtendTo(end);
    // Pieces the walk can no longer come back to are let go.
    while (pieces_.size() > 1 && keptFrom_ + kPieceBytes + kKeptBehindBytes <= begin) {
        pieces_.pop_front();
        keptFrom_ += kPieceBytes;
    }
    if (begin < keptFrom_ || end > received_)
        return false;
    for (uint64_t at = begin; at < end;) {
        const uint64_t index = (at - keptFrom_) / kPieceBytes;
        const uint64_t within = (at - keptFrom_) % kPieceBytes;
        const std::vector<uint8_t>& piece = pieces_[static_cast<size_t>(index)];
        const uint64_t take = std::min<uint64_t>(piece.size() - within, end - at);
        std::memcpy(buffer + (at - begin), piece.data() + within, static_cast<size_t>(take));
        at += take;
    }
    return true;
}
