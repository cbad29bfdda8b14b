// How one scan ended, for the front end's summary.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

enum class TScanEnd {
    Complete,  // every sector asked for was walked
    Cancelled, // the sink's Progress answered "stop"
    Stopped,   // the sink's Deliver answered "stop" (a full spool, a broken output)
};

struct TScanResult {
    TScanEnd End = TScanEnd::Complete;
    // Every message that begins before this sector was delivered: the end sector after a complete scan.
    uint64_t SectorsWalked = 0;
    // After a complete scan, the sector at which the walk went on past the end sector (a run that begins before
    // the end is read whole, wherever it ends): where a walk of the sectors after would have to begin to go the
    // single walk's way. Parts of a scan split across processes join there.
    uint64_t NextSector = 0;
    uint64_t SectorCount = 0; // of the volume
    uint32_t SectorSize = 0;
    // Distinct sectors that could not be read (served as zeros).
    uint64_t UnreadableSectors = 0;
    // The same sectors as ranges [first, end), in order.
    std::vector<std::pair<uint64_t, uint64_t>> UnreadableRanges;
    // Messages the sink took (Deliver answered "go on").
    uint64_t MessagesFound = 0;
};
