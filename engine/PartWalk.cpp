#include "engine/PartWalk.h"

#include <algorithm>
#include <utility>

TPartRange PartRangeOf(uint64_t sectorCount, uint64_t part, uint64_t parts) {
    // Sector 0 is never examined: the ranges share the sectors from 1 on, the first `extra` ranges one more.
    const uint64_t walked = sectorCount > 1 ? sectorCount - 1 : 0;
    const uint64_t each = walked / parts;
    const uint64_t extra = walked % parts;
    auto firstOf = [&](uint64_t k) { return 1 + (k - 1) * each + std::min(k - 1, extra); };
    return {firstOf(part), firstOf(part + 1)};
}

TPartWalk::TPartWalk(std::unique_ptr<IVolumeSource> source, uint32_t halfWindowBytes, TScanMode mode, uint64_t part,
                     uint64_t parts)
    : Part(part), Parts(parts) {
    Scanner = std::make_unique<TScanHardDisk>(std::move(source), Pump, None, halfWindowBytes, mode, &Ledger);
}

TPartWalk::~TPartWalk() = default;

uint64_t TPartWalk::SectorCount() const {
    return Scanner->SectorCount();
}

uint32_t TPartWalk::SectorSize() const {
    return Scanner->GetSectorSize();
}

TPartRange TPartWalk::Range() const {
    return PartRangeOf(SectorCount(), Part, Parts);
}

TPartWalkResult TPartWalk::Walk(const TConsumer& consumer) {
    TPartWalkResult result;
    result.Range = Range();
    const TScanHardDisk::TMessageConsumer kept = [&](const TEmailView& email, const TFoundLocation& location) {
        ++result.MessagesFound;
        consumer(email, location);
    };
    const TScanHardDisk::TMessageConsumer dropped = [](const TEmailView&, const TFoundLocation&) {};
    Scanner->SetMessageConsumer(kept);
    result.Exit = Scanner->WalkRange(result.Range.First, result.Range.End).Exit;

    // This part's walk (`own`) and the next part's (`next`, from this range's end) each go on up to where the
    // other stands, the one further back first, until they stand on the same sector. What the next part's walk
    // finds there is the next part's to report.
    uint64_t own = result.Exit;
    if (Part < Parts) {
        uint64_t next = result.Range.End;
        const uint64_t count = SectorCount();
        while (own < count && own != next) {
            if (own < next) {
                Scanner->SetMessageConsumer(kept);
                own = Scanner->WalkRange(own, next).Exit;
            } else {
                Scanner->SetMessageConsumer(dropped);
                next = Scanner->WalkRange(next, own).Exit;
            }
        }
    }
    result.Meeting = own;
    // The sectors this part answers for: its range, and for the first and last part everything before and after.
    result.UnreadableSectors = Ledger.CountBetween(Part == 1 ? 0 : result.Range.First,
                                                   Part == Parts ? UINT64_MAX : result.Range.End);
    return result;
}
