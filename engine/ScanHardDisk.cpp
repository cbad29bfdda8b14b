#include "engine/ScanHardDisk.h"

#include "engine/ScanRequest.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The first two bytes of sector after sector straight from the window, one view for many sectors instead of a
// sample per sector, so that the walk over sectors that cannot begin a message costs a lookup each. It never
// makes the window reload: where it cannot see without that, it leaves the sector to ExamineAt.
template <class TRules>
class TSectorPeek {
public:
    TSectorPeek(TDiskBuffer& buffer, const TRules& rules)
        : buffer_(buffer), rules_(rules), needed_(rules.PeekBytes(buffer.SectorSize())) {}

    // True when the sector starting at `offset` certainly begins no message: the start test of each mode.
    bool Rejects(uint64_t offset) {
        if (offset < first_ || offset + needed_ > end_) {
            const std::span<const uint8_t> view = buffer_.Peek(offset, needed_);
            data_ = view.data();
            first_ = offset;
            end_ = offset + view.size();
            if (view.empty())
                return false;
        }
        const uint8_t* bytes = data_ + (offset - first_);
        // Each sector's first bytes lie in a cache line of their own, one line in eight or more: ask for the
        // line some sectors ahead now, so that the walk does not wait for memory at every sector.
        if (offset + kPeekAheadBytes < end_)
            __builtin_prefetch(bytes + kPeekAheadBytes);
        return rules_.Rejects(bytes, buffer_.SectorSize());
    }
    // Called after anything that may have moved the window.
    void Forget() { first_ = end_ = 0; }

private:
    static constexpr uint64_t kPeekAheadBytes = 8192;

    TDiskBuffer& buffer_;
    const TRules& rules_;
    uint32_t needed_; // bytes from a sector's start that the test looks at
    const uint8_t* data_ = nullptr;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
};

// Runs are measured in stretches of this size: long enough that the per-stretch cost vanishes, short enough
// that the desktop window's pump gets a pass (at most once per stretch) several times per megabyte.
constexpr uint32_t kRunStretchBytes = 64 * 1024;
constexpr uint32_t kPrefetchAhead = 4096; // bytes ahead of the walk's sector asked for early

} // namespace

TScanHardDisk::TScanHardDisk(std::unique_ptr<IVolumeSource> source, IMessagePump& pump, uint32_t halfWindowBytes,
                             TScanMode mode, TUnreadableLedger* ledger)
    : SectorSize(0), DiskBuffer(std::make_unique<TDiskBuffer>(std::move(source), halfWindowBytes, ledger)), Pump(pump),
      Mode_(mode), Rules(MakeScanRules(mode)) {
    SectorSize = DiskBuffer->SectorSize();
}

TWalkEnd TScanHardDisk::Scan(IScanSink& sink, uint64_t firstSector, uint64_t endSector) {
    Pump.ProcessMessages();
    // A stream's length is known only at its end: its progress has no bound.
    ProgressBound = DiskBuffer->LengthFinal() ? std::min(DiskBuffer->SectorCount(), endSector) : 0;
    Sink = &sink;
    Stoppable = true;
    // One walk; a stream is walked on in stretches as it arrives (a walk over consecutive ranges finds what one
    // walk over them all finds).
    uint64_t reached = std::max(firstSector, FirstExaminedSector(Mode_));
    ProgressSector = reached;
    for (;;) {
        DiskBuffer->ExtendPast(reached);
        reached = Walk(reached, std::min(DiskBuffer->SectorCount(), endSector), nullptr);
        if (Stopped_ || reached >= endSector || (DiskBuffer->LengthFinal() && reached >= DiskBuffer->SectorCount()))
            break;
    }
    Sink = nullptr;
    Stoppable = false;
    DiskBuffer->ReportUnreadable();
    return {std::min({reached, DiskBuffer->SectorCount(), endSector}), reached}; // all before Reached was walked
}

TRangeWalk TScanHardDisk::WalkRange(IScanSink& sink, uint64_t firstSector, uint64_t endSector) {
    Sink = &sink;
    TRangeWalk walk;
    walk.Exit = Walk(firstSector, endSector, &walk.Skips);
    Sink = nullptr;
    DiskBuffer->ReportUnreadable();
    return walk;
}

uint64_t TScanHardDisk::Walk(uint64_t first, uint64_t end, std::vector<TSectorSkip>* skips) {
    return std::visit([&](auto& rules) { return WalkBy(rules, first, end, skips); }, Rules);
}

template <class TRules>
uint64_t TScanHardDisk::WalkBy(TRules& rules, uint64_t first, uint64_t end, std::vector<TSectorSkip>* skips) {
    TSectorPeek<TRules> peek(*DiskBuffer, rules);
    const uint32_t peekedBytes = std::min(rules.PeekBytes(SectorSize), SectorSize);
    uint64_t i = first;
    uint32_t counter = 0;
    while (i < end) {
        if (counter == kProgressCadence) {
            ProgressSector = i;
            ReportProgress(i);
            counter = 0;
            Pump.ProcessMessages();
            if (StopRequested())
                break;
        }
        const uint64_t offset = i * static_cast<uint64_t>(SectorSize);
        // The bytes the peek will test a few sectors ahead are asked for early (see PrefixOf): the walk looks at
        // most sectors only briefly.
        if (const std::span<const uint8_t> ahead = DiskBuffer->Peek(offset, kPrefetchAhead + SectorSize);
            !ahead.empty())
            for (uint32_t line = 0; line < peekedBytes; line += 64)
                __builtin_prefetch(ahead.data() + kPrefetchAhead + line);
        uint32_t consumed = 0;
        if (!peek.Rejects(offset)) {
            ProgressSector = i; // told after a run with messages, so that a mail-dense volume's progress moves
            consumed = rules.Examine(*this, offset);
            peek.Forget();
            if (Stopped_) // a run left half measured: the walk stops at its first sector
                break;
            if (consumed > 0)
                ReportProgress(ProgressSector);
        }
        const uint64_t skip = consumed / SectorSize + (consumed % SectorSize > 0 ? 1 : 0);
        if (skips && skip > 1)
            skips->push_back({i, i + skip});
        i += skip > 0 ? skip : 1;
        ++counter;
        if (consumed > 0 && StopRequested())
            break;
    }
    return i;
}

// Only a walk of Scan asks the sink; its "stop" is noted and looked at only where the walk can stop with whole
// messages.
void TScanHardDisk::ReportProgress(uint64_t sector) {
    if (Stoppable && !StopAnswered && !Sink->Progress({sector, ProgressBound, MessagesFound}))
        StopAnswered = true;
}

bool TScanHardDisk::StopRequested() {
    if (StopAnswered)
        Stopped_ = true;
    return Stopped_;
}

uint32_t TScanHardDisk::ExamineAt(uint64_t offset) {
    return std::visit([&](auto& rules) { return rules.Examine(*this, offset); }, Rules);
}

void TScanHardDisk::Deliver(const TEmailView& email, const TFoundLocation& location) {
    ++MessagesFound;
    if (Sink && !Sink->Deliver(email, location) && Stoppable)
        StopAnswered = true;
}

uint32_t TScanHardDisk::TextRunLength(uint64_t offset) {
    const uint32_t viewLimit = DiskBuffer->ViewLimit();
    uint32_t length = 0;
    std::vector<uint8_t> copied;
    while (length < kRunCap) {
        const uint64_t position = offset + length;
        const uint32_t stretch = std::min({kRunStretchBytes, kRunCap - length, std::max(viewLimit, 1u)});
        // The run is read as a whole without a second reload.
        DiskBuffer->KeepInWindow(offset, position + stretch);
        const std::span<const uint8_t> bytes = DiskBuffer->Bytes(position, stretch, copied);
        const size_t accepted = std::visit([&](const auto& rules) { return rules.RunPrefix(bytes); }, Rules);
        length += static_cast<uint32_t>(accepted);
        Pump.ProcessMessages(accepted);
        if (accepted < stretch)
            break;
        ReportProgress(ProgressSector); // within a long run too, so that a cancel is heard there
        if (StopRequested())
            break;
    }
    return length;
}
