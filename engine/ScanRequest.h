// What one scan is asked to do: which volume, by which rules, on how many threads, over which sectors.
#pragma once

#include "engine/ScanMode.h"
#include "volume/UnreadableLedger.h"
#include "volume/VolumeSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Half the sector window a reader holds unless asked otherwise: 20 MiB, so a window holds 40 MiB.
constexpr uint32_t kDefaultHalfWindowBytes = 0x1400000;

struct TScanRequest {
    // The drive root ("C:\"), image file or device node to scan.
    std::string Source;
    // Opens the volume instead of Source (tests put a volume in memory behind it). A threaded walk calls it once
    // per reader, so each call returns a new source over the same bytes.
    std::function<std::unique_ptr<IVolumeSource>()> OpenSource;
    // The sector size taken for an image file (devices report their own).
    uint32_t ImageSectorSize = 512;
    TScanMode Mode = TScanMode::Standard;
    // Threads that walk; 0: one per core, at most TScanSession::kMaxDefaultThreads. One thread walks on the
    // calling thread itself.
    unsigned Threads = 0;
    // Half the sector window each reader holds; 0: kDefaultHalfWindowBytes. Runs longer than this are
    // served by copies (or the volume's map), so the results do not depend on it.
    uint32_t HalfWindowBytes = 0;
    // The sectors walked: from FirstSector (never below FirstExaminedSector(Mode)) up to EndSector (0: the
    // volume's end).
    uint64_t FirstSector = 0;
    uint64_t EndSector = 0;
    // Where the walk notes the sectors that could not be read (a part of a scan counts those of its own range);
    // none: a ledger of the session's own.
    TUnreadableLedger* Ledger = nullptr;
};
