// One of N parts of a scan, walked on its own (in another process, on another machine) so that the parts' results
// can be merged into exactly what the single walk over the whole volume finds.
//
// The sectors walked (from the mode's first examined sector) up to the volume's end are cut into N nearly equal ranges. Part K walks its range from its
// first sector as if nothing came before it. Its walk then goes on past the range's end, and beside it the walk
// that part K+1 makes from that end (the same rules over the same bytes give the same walk), one examination at a
// time, always the one further back, until both are about to examine the same sector: the meeting. From the
// meeting on, the two walks are one. Part K reports every message its own walk found up to the meeting.
//
// The merge follows the single walk from part to part: it enters the first part at its first sector. Where it enters part K at a
// sector that part K's walk examines, it takes part K's messages from there up to part K's meeting and enters part
// K+1 at the meeting, a sector that part K+1's walk examines. Where it enters part K past part K's meeting (a run
// of an earlier part covered it), part K's walk and part K+1's are already one there, so it takes nothing from
// part K and enters part K+1 at the same sector.
#pragma once

#include "engine/ScanRequest.h"
#include "engine/ScanSink.h"
#include "volume/UnreadableLedger.h"

#include <cstdint>

// The sectors of part `part` (1..parts) of a volume of `sectorCount` sectors: [First, End).
struct TPartRange {
    uint64_t First = 0;
    uint64_t End = 0;
};
TPartRange PartRangeOf(uint64_t sectorCount, uint64_t part, uint64_t parts, TScanMode mode);

// What a part's walk did.
struct TPartWalkResult {
    TPartRange Range;
    bool Complete = true; // false: the sink said stop or cancel, and the part is not whole
    uint64_t Exit = 0;    // where the part's walk went on past its range's end
    uint64_t Meeting = 0; // the first sector both this part's walk and the next part's examine (last part: Exit)
    // Distinct sectors that could not be read among the sectors this part answers for: its range, and for the
    // first and last part everything before and after it, so that the parts' counts add up to the single walk's.
    uint64_t UnreadableSectors = 0;
    uint64_t MessagesFound = 0; // up to the meeting
};

class TPartWalk {
public:
    // `request` names the volume and how to walk it (its sectors and ledger are the part's); opens and measures
    // the volume, raising TVolumeError as a scan session does.
    TPartWalk(TScanRequest request, uint64_t part, uint64_t parts);

    uint64_t SectorCount() const { return SectorCount_; }
    uint32_t SectorSize() const { return SectorSize_; }
    TPartRange Range() const { return PartRangeOf(SectorCount_, Part, Parts, Request.Mode); }

    // Walks the part (its range through a scan session, on the request's threads) and hands `sink` each message
    // the part answers for, in the order the single walk finds them. Called once.
    TPartWalkResult Walk(IScanSink& sink);

private:
    TScanRequest Request;
    TUnreadableLedger Ledger;
    uint64_t Part;
    uint64_t Parts;
    uint64_t SectorCount_ = 0;
    uint32_t SectorSize_ = 0;
};
