#include "engine/PartWalk.h"

#include "engine/ScanRequest.h"
#include "engine/ScanSession.h"

#include <algorithm>
#include <utility>

TPartRange PartRangeOf(uint64_t sectorCount, uint64_t part, uint64_t parts, TScanMode mode) {
    // The ranges share the sectors walked, the first `extra` ranges one more.
    const uint64_t firstSector = FirstExaminedSector(mode);
    const uint64_t walked = sectorCount > firstSector ? sectorCount - firstSector : 0;
    const uint64_t each = walked / parts;
    const uint64_t extra = walked % parts;
    auto firstOf = [&](uint64_t k) { return firstSector + (k - 1) * each + std::min(k - 1, extra); };
    return {firstOf(part), firstOf(part + 1)};
}

namespace {

// Lets the messages of the next part's walk go: they are the next part's to report.
class TDroppingSink final : public IScanSink {
public:
    bool Deliver(const TEmailView&, const TFoundLocation&) override { return true; }
};

} // namespace

TPartWalk::TPartWalk(TScanRequest request, uint64_t part, uint64_t parts)
    : Request(std::move(request)), Part(part), Parts(parts) {
    if (!Request.OpenSource) {
        const std::string source = Request.Source;
        const uint32_t sectorSize = Request.ImageSectorSize;
        Request.OpenSource = [source, sectorSize] { return OpenVolumeSource(source, sectorSize); };
    }
    Request.Ledger = &Ledger;
    Request.FirstSector = 0;
    Request.EndSector = 0;
    const TScanSession measure(Request);
    SectorCount_ = measure.SectorCount();
    SectorSize_ = measure.SectorSize();
}

TPartWalkResult TPartWalk::Walk(IScanSink& sink) {
    TPartWalkResult result;
    result.Range = Range();
    // One walk over `first` up to `end` (on the request's threads, or one); where it went on past `end`.
    auto walk = [&](uint64_t first, uint64_t end, unsigned threads, IScanSink& to) {
        TScanRequest request = Request;
        request.FirstSector = first;
        request.EndSector = end;
        request.Threads = threads;
        TScanSession session(request);
        const TScanResult walked = session.Run(to);
        if (walked.End != TScanEnd::Complete)
            result.Complete = false;
        if (&to == &sink)
            result.MessagesFound += walked.MessagesFound;
        return walked.NextSector;
    };
    const TPartRange range = result.Range;
    result.Exit = range.First < range.End ? walk(range.First, range.End, Request.Threads, sink) : range.First;

    // This part's walk (`own`) and the next part's (`next`, from this range's end) each go on up to where the
    // other stands, the one further back first, until they stand on the same sector. In practice the first step
    // meets: both walks end in the run that crosses the edge.
    uint64_t own = result.Exit;
    if (Part < Parts) {
        uint64_t next = range.End;
        TDroppingSink dropped;
        while (result.Complete && own < SectorCount_ && own != next) {
            if (own < next)
                own = walk(own, next, 1, sink);
            else
                next = walk(next, own, 1, dropped);
        }
    }
    result.Meeting = own;
    result.UnreadableSectors =
        Ledger.CountBetween(Part == 1 ? 0 : range.First, Part == Parts ? UINT64_MAX : range.End);
    return result;
}
