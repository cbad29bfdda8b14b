// The default scan's rules: a message starts where a sector begins with three of the ten recognised header lines
// (its first one of them) and the blank line closing them lies within two sectors; a run is printable ASCII; the
// run is cut at CR LF header lines outside quoted replies (TEmailParser).
#pragma once

#include "engine/EmailParser.h"
#include "engine/PrintableRun.h"
#include "engine/ScanMode.h"
#include "engine/WalkAccess.h"

#include <cstdint>
#include <span>
#include <vector>

class TStandardRules {
public:
    static constexpr TScanMode kMode = TScanMode::Standard;
    // Sector 0 (a volume's boot sector) is never examined.
    static constexpr uint64_t kFirstSector = 1;

    // The bytes from a sector's start that Rejects looks at.
    uint32_t PeekBytes(uint32_t) const { return 2; }
    // True when the sector whose first bytes are at `bytes` certainly begins no message: a sample begins one only
    // when its first line is a recognised header line, so its first two bytes must begin a recognised name (one
    // look-up rejects nearly every sector of text, zeros or noise).
    bool Rejects(const uint8_t* bytes, uint32_t) const {
        return !namePairs_.MayBeginName(reinterpret_cast<const char*>(bytes));
    }
    // The bytes at the start of `bytes` that a run may hold.
    size_t RunPrefix(std::span<const uint8_t> bytes) const { return PrintablePrefix(bytes); }
    // Bytes consumed at `offset` (a sector start); 0 when no message starts there.
    uint32_t Examine(IWalkAccess& walk, uint64_t offset);

private:
    const TNamePairs& namePairs_ = TEmailParser::RecognisedNamePairs();
    TEmailParser parser_;
    std::vector<uint8_t> runCopy_; // a run longer than the window serves in one view (memory kept for reuse)
};
