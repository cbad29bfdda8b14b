// The volume is cut into ranges of sectors. Each thread walks the ranges it takes from the start of the range, as
// if nothing came before it, and keeps its messages and the jumps it made. The calling thread takes the ranges
// back in order and stitches them: the single walk enters a range where the walk of the range before it went on
// past its end. Where that is a sector which the range's own walk examined too, both walks go the same way from
// there, and the range's messages from that sector on are the single walk's. Otherwise the range's first sectors
// lay inside a run that began earlier, the range's walk started on a path the single walk never takes, and the
// calling thread walks on from the entry itself until it reaches a sector that the range's walk examined (in
// practice at once: both walks end in the same run's end) or the range's end.
#include "engine/ParallelScan.h"
#include "engine/FunctionSink.h"

#include "engine/SinkGate.h"
#include "volume/UnreadableLedger.h"

#include <algorithm>
#include <any>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One range as its thread walked it.
struct TRangeResult {
    uint64_t First = 0;
    uint64_t End = 0;
    TRangeWalk Walk;
    // What the sink prepared of each of the range's messages, and where each was found.
    std::vector<std::any> Prepared;
    std::vector<TFoundLocation> Locations;
    // The range held more messages than a thread may keep waiting for delivery (a run of millions of tiny
    // messages): its thread let them go, and the delivering thread walks the range again, streaming.
    bool Overflowed = false;

    // The range's walk examined `sector` (First <= sector < End): no jump passed over it.
    bool Examined(uint64_t sector) const {
        auto after = std::lower_bound(Walk.Skips.begin(), Walk.Skips.end(), sector,
                                      [](const TSectorSkip& skip, uint64_t s) { return skip.From < s; });
        return after == Walk.Skips.begin() || std::prev(after)->To <= sector;
    }
};

} // namespace

struct TParallelScan::TShared {
    std::mutex Mutex;
    std::condition_variable Changed;
    uint64_t RangeCount = 0;
    uint64_t NextRange = 0; // the next range a thread takes
    uint64_t Delivered = 0; // ranges handed on by the calling thread
    // Range r waits in slot r % size until delivered; a thread takes range r only when its slot is free.
    std::vector<std::unique_ptr<TRangeResult>> Slots;
    bool Stop = false;
    std::exception_ptr Error;
    TUnreadableLedger Ledger;
};

TParallelScan::TParallelScan(TSourceOpener open, TSettings settings, std::unique_ptr<IVolumeSource> opened)
    : Open(std::move(open)), Settings(settings), Shared(std::make_unique<TShared>()) {
    // The scanner checks the volume as the single walk would (and raises the same errors); its size is the walk's.
    FirstScanner = MakeScanner(opened ? std::move(opened) : Open(), FirstPump);
    SectorCount_ = FirstScanner->SectorCount();
    SectorSize = FirstScanner->GetSectorSize();
    if (Settings.Threads == 0)
        Settings.Threads = std::max(1u, std::thread::hardware_concurrency());
    if (Settings.RangeSectors == 0)
        Settings.RangeSectors = std::max<uint64_t>(1, kRangeBytes / SectorSize);
}

TParallelScan::~TParallelScan() = default;

TUnreadableLedger* TParallelScan::Ledger() const {
    return Settings.Ledger ? Settings.Ledger : &Shared->Ledger;
}

std::unique_ptr<TScanHardDisk> TParallelScan::MakeScanner(std::unique_ptr<IVolumeSource> source, IMessagePump& pump) {
    return std::make_unique<TScanHardDisk>(std::move(source), pump, Settings.HalfWindowBytes, Settings.Mode, Ledger());
}

namespace {

} // namespace

// Takes the ranges back in order and hands on what the single walk would have found.
class TParallelScan::TStitcher {
public:
    TStitcher(TParallelScan& scan, TSinkGate& gate) : scan_(scan), gate_(gate) {}

    // Hands on the range's messages that the single walk finds; `entry` is the sector at which the single walk
    // comes into the range or past it. Returns where the single walk goes on after the range.
    uint64_t Deliver(TRangeResult& range, uint64_t entry) {
        if (entry >= range.End)
            return entry; // a run that began in an earlier range covers this one whole
        if (range.Overflowed)
            return WalkStreaming(range, entry);
        if (entry == range.First || range.Examined(entry)) {
            DeliverFrom(range, entry);
            return range.Walk.Exit;
        }
        const uint64_t met = WalkUntilMet(range, entry);
        if (met >= range.End)
            return met;
        DeliverFrom(range, met);
        return range.Walk.Exit;
    }

private:
    // The stitching rule: from the sector where the single walk enters the range's own walk, the range's messages
    // are the single walk's; those found before it came from runs that the single walk never examines (it was
    // inside an earlier run there).
    void DeliverFrom(TRangeResult& range, uint64_t sector) {
        const uint64_t firstRunOffset = sector * scan_.SectorSize;
        for (size_t k = 0; k < range.Locations.size(); ++k)
            if (range.Locations[k].RunOffset >= firstRunOffset && !gate_.Deliver(range.Prepared[k], range.Locations[k]))
                return;
    }

    TScanHardDisk& Walker() {
        if (!walker_)
            walker_ = scan_.MakeScanner(scan_.Open(), pump_);
        return *walker_;
    }

    // Walks the range from `entry` as the single walk does, handing on each message as it is found, so that memory
    // stays flat however many messages the range holds. Returns where the walk goes on after the range.
    uint64_t WalkStreaming(const TRangeResult& range, uint64_t entry) {
        return Walker().WalkRange(toGate_, entry, range.End).Exit;
    }

    // Walks on from `entry` one examination at a time, handing on what it finds, until a sector that the range's
    // walk examined or the range's end.
    uint64_t WalkUntilMet(const TRangeResult& range, uint64_t entry) {
        uint64_t sector = entry;
        while (sector < range.End && !range.Examined(sector))
            sector = Walker().WalkRange(toGate_, sector, sector + 1).Exit;
        return sector;
    }

    TParallelScan& scan_;
    TSinkGate& gate_;
    TNullMessagePump pump_;
    TFunctionSink toGate_{[this](const TEmailView& email, const TFoundLocation& location) {
        gate_.Deliver(email, location);
    }};
    std::unique_ptr<TScanHardDisk> walker_;
};

TScanResult TParallelScan::Scan(IScanSink& sink, IMessagePump* pump) {
    TShared& shared = *Shared;
    const uint64_t first = std::max(FirstExaminedSector(Settings.Mode), Settings.FirstSector);
    TSinkGate gate(sink, SectorCount_, SectorSize, first);
    const uint64_t end = Settings.EndSector == 0 ? SectorCount_ : std::min(Settings.EndSector, SectorCount_);
    const uint64_t sectors = end > first ? end - first : 0;
    shared.RangeCount = (sectors + Settings.RangeSectors - 1) / Settings.RangeSectors;
    const unsigned threads = static_cast<unsigned>(std::min<uint64_t>(Settings.Threads, shared.RangeCount));
    shared.Slots.resize(std::max(1u, 2 * threads));
    auto rangeFirst = [this, first](uint64_t range) { return first + range * Settings.RangeSectors; };

    auto walkRanges = [&](std::unique_ptr<TScanHardDisk> scanner) {
        try {
            TNullMessagePump pump;
            if (!scanner)
                scanner = MakeScanner(Open(), pump);
            // The next range to walk, once its slot is free; false when there is none left or the scan stops.
            auto takeRange = [&shared](uint64_t& index) {
                std::unique_lock<std::mutex> lock(shared.Mutex);
                shared.Changed.wait(lock, [&] {
                    return shared.Stop || shared.NextRange >= shared.RangeCount ||
                           shared.NextRange < shared.Delivered + shared.Slots.size();
                });
                if (shared.Stop || shared.NextRange >= shared.RangeCount)
                    return false;
                index = shared.NextRange++;
                return true;
            };
            uint64_t index = 0;
            while (takeRange(index)) {
                auto range = std::make_unique<TRangeResult>();
                range->First = rangeFirst(index);
                range->End = std::min(end, range->First + Settings.RangeSectors);
                TRangeResult& result = *range;
                const uint64_t keepAtMost =
                    std::min(Settings.MaxKeptPerRange, std::max<uint64_t>(1, kMaxMessagesKeptInAll / shared.Slots.size()));
                TFunctionSink keep(
                    [&result, &sink, keepAtMost](const TEmailView& email, const TFoundLocation& location) {
                        if (result.Overflowed)
                            return;
                        if (result.Locations.size() == keepAtMost) {
                            result.Prepared = {}; // let go of what was kept: the range is walked again
                            result.Locations = {};
                            result.Overflowed = true;
                            return;
                        }
                        result.Prepared.push_back(sink.Prepare(email, location));
                        result.Locations.push_back(location);
                    });
                range->Walk = scanner->WalkRange(keep, range->First, range->End);
                {
                    std::lock_guard<std::mutex> lock(shared.Mutex);
                    shared.Slots[index % shared.Slots.size()] = std::move(range);
                }
                shared.Changed.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(shared.Mutex);
                if (!shared.Error)
                    shared.Error = std::current_exception();
                shared.Stop = true;
            }
            shared.Changed.notify_all();
        }
    };

    // However this function ends, the threads are told to stop and are joined before their state goes.
    struct TJoiner {
        TShared& shared;
        std::vector<std::thread> threads;
        void Stop() {
            {
                std::lock_guard<std::mutex> lock(shared.Mutex);
                shared.Stop = true;
            }
            shared.Changed.notify_all();
            for (std::thread& thread : threads)
                thread.join();
            threads.clear();
        }
        ~TJoiner() { Stop(); }
    } joiner{shared, {}};
    for (unsigned t = 0; t < threads; ++t)
        joiner.threads.emplace_back(walkRanges, t == 0 ? std::move(FirstScanner) : nullptr);

    TStitcher stitcher(*this, gate);
    uint64_t entry = first;
    for (uint64_t index = 0; index < shared.RangeCount; ++index) {
        std::unique_ptr<TRangeResult> range;
        {
            std::unique_lock<std::mutex> lock(shared.Mutex);
            auto& slot = shared.Slots[index % shared.Slots.size()];
            shared.Changed.wait(lock, [&] { return slot || shared.Error; });
            if (shared.Error)
                std::rethrow_exception(shared.Error);
            range = std::move(slot);
        }
        entry = stitcher.Deliver(*range, entry);
        const bool goOn = gate.Progress(range->End);
        if (pump)
            pump->ProcessMessages();
        range.reset();
        {
            std::lock_guard<std::mutex> lock(shared.Mutex);
            shared.Delivered = index + 1;
        }
        shared.Changed.notify_all();
        if (!goOn)
            break;
    }
    // A thread that failed after the last range it could take still fails the scan: its volume went wrong.
    joiner.Stop();
    if (shared.Error)
        std::rethrow_exception(shared.Error);
    TScanResult result = gate.Result(std::min(entry, std::max(end, first)), Ledger()->Count());
    result.NextSector = entry;
    result.UnreadableRanges = Ledger()->Ranges();
    return result;
}
