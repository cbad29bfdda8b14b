#include "engine/PartWalk.h"

#include <algorithm>
#include <utility>
#include <vector>

TPartRange PartRangeOf(uint64_t sectorCount, uint64_t part, uint64_t parts) {
    // Sector 0 is never examined: the ranges share the sectors from 1 on, the first `extra` ranges one more.
    const uint64_t walked = sectorCount > 1 ? sectorCount - 1 : 0;
    const uint64_t each = walked / parts;
    const uint64_t extra = walked % parts;
    auto firstOf = [&](uint64_t k) { return 1 + (k - 1) * each + std::min(k - 1, extra); };
    return {firstOf(part), firstOf(part + 1)};
}

// The part's source, noting every sector that could not be read among those the part answers for: through the
// map, or in a read of that sector on its own (the sector window reads a failed stretch again in pieces down to
// single sectors). Everything else goes straight to the source.
class TPartWalk::TLedger final : public IVolumeSource {
public:
    TLedger(std::unique_ptr<IVolumeSource> inner, uint64_t low, uint64_t high)
        : inner_(std::move(inner)), low_(low), high_(high) {}

    const std::string& Name() const override { return inner_->Name(); }
    uint32_t SectorSize() const override { return inner_->SectorSize(); }
    uint64_t LengthBytes() const override { return inner_->LengthBytes(); }
    bool ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) override {
        const bool complete = inner_->ReadSectors(firstSector, count, buffer);
        if (!complete && count == 1)
            Add(firstSector);
        return complete;
    }
    const uint8_t* MappedBytes() override { return inner_->MappedBytes(); }
    void TakeUnreadableSectors(std::vector<uint64_t>& sectors) override {
        const size_t known = sectors.size();
        inner_->TakeUnreadableSectors(sectors);
        for (size_t k = known; k < sectors.size(); ++k)
            Add(sectors[k]);
    }
    void ReadingAt(uint64_t offset, uint64_t length) override { inner_->ReadingAt(offset, length); }

    // Distinct sectors noted.
    uint64_t Count() {
        std::sort(stretches_.begin(), stretches_.end());
        uint64_t count = 0;
        uint64_t covered = 0; // every sector below this is counted
        for (const auto& [first, end] : stretches_) {
            const uint64_t from = std::max(first, covered);
            if (end > from)
                count += end - from;
            covered = std::max(covered, end);
        }
        return count;
    }

private:
    void Add(uint64_t sector) {
        if (sector < low_ || sector >= high_)
            return;
        if (!stretches_.empty() && stretches_.back().first <= sector && sector < stretches_.back().second)
            return; // told again
        if (!stretches_.empty() && stretches_.back().second == sector)
            ++stretches_.back().second;
        else
            stretches_.emplace_back(sector, sector + 1);
    }

    std::unique_ptr<IVolumeSource> inner_;
    uint64_t low_;
    uint64_t high_;
    // Stretches [first, end) in the order met; bad sectors come in runs, so a dying disk costs few entries.
    std::vector<std::pair<uint64_t, uint64_t>> stretches_;
};

TPartWalk::TPartWalk(std::unique_ptr<IVolumeSource> source, uint32_t halfWindowBytes, TScanMode mode, uint64_t part,
                     uint64_t parts)
    : Part(part), Parts(parts) {
    const uint32_t sectorSize = source->SectorSize();
    const TPartRange range = PartRangeOf(source->LengthBytes() / sectorSize, part, parts);
    auto ledger = std::make_unique<TLedger>(std::move(source), part == 1 ? 0 : range.First,
                                            part == parts ? UINT64_MAX : range.End);
    Ledger = ledger.get();
    Scanner = std::make_unique<TScanHardDisk>(std::move(ledger), Pump, None, halfWindowBytes, mode);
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
    Scanner->UnreadableSectors(); // hands the failures of the last window read through a map to the ledger
    result.UnreadableSectors = Ledger->Count();
    return result;
}
