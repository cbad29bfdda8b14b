// How one scan ended, for the front end's summary.
#pragma once

#include <cstdint>

enum class TScanEnd {
    Complete,  // every sector asked for was walked
    Cancelled, // the sink's Progress answered "stop"
    Stopped,   // the sink's Deliver answered "stop" (a full spool, a broken output)
};

struct TScanResult {
    TScanEnd End = TScanEnd::Complete;
    // Every message that begins before this sector was delivered: the end sector after a complete scan.
    uint64_t SectorsWalked = 0;
    uint64_t SectorCount = 0; // of the volume
    uint32_t SectorSize = 0;
    // Distinct sectors that could not be read (served as zeros).
    uint64_t UnreadableSectors = 0;
    // Messages the sink took (Deliver answered "go on").
    uint64_t MessagesFound = 0;
};
