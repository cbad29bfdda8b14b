// Walks one volume sector by sector and hands every mail message found on it to a sink.
#pragma once

#include "engine/Email.h"
#include "engine/MessagePump.h"
#include "engine/ScanMode.h"
#include "engine/ScanRequest.h"
#include "engine/ScanRules.h"
#include "engine/ScanSink.h"
#include "engine/WalkAccess.h"
#include "volume/DiskBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A run that made the walk jump: it examined sector From and went on at To (To > From + 1), skipping the
// sectors between them.
struct TSectorSkip {
    uint64_t From = 0;
    uint64_t To = 0;
};

// What a walk over a range of sectors did: where it went on past the range's end, and every jump it made.
struct TRangeWalk {
    uint64_t Exit = 0;
    std::vector<TSectorSkip> Skips;
};

// Where a walk stopped: every message that begins before Reached was handed on; Next is where the walk went on
// (past the end sector when a run crossed it).
struct TWalkEnd {
    uint64_t Reached = 0;
    uint64_t Next = 0;
};

// The walk of one reader over its volume: TScanSession's single walk, and each thread's ranges in a threaded one.
class TScanHardDisk : private IWalkAccess {
public:
    static constexpr uint32_t kHalfWindowBytes = kDefaultHalfWindowBytes;
    static constexpr uint32_t kRunCap = IWalkAccess::kRunCap; // the most bytes one printable run may cover
    static constexpr uint32_t kProgressCadence = 2000;      // examinations between two progress points

    // Walks `source` by the rules of `mode`. Unreadable sectors are reported to `ledger` where one is given (the
    // threads of one walk share one). Raises TVolumeError when the volume cannot be used.
    TScanHardDisk(std::unique_ptr<IVolumeSource> source, IMessagePump& pump, uint32_t halfWindowBytes = kHalfWindowBytes,
                  TScanMode mode = TScanMode::Standard, TUnreadableLedger* ledger = nullptr);

    // Walks the sectors from `firstSector` (never below the mode's first examined sector) up to `endSector` and
    // hands each message to `sink` in the order found, its fields views into the sector window. The sink's
    // Progress is called every kProgressCadence examinations and after every run that held messages; once an
    // answer is "stop", the walk stops at its next point where it can stop with whole messages. Called once.
    TWalkEnd Scan(IScanSink& sink, uint64_t firstSector = 0, uint64_t endSector = UINT64_MAX);
    // The walk of Scan over the sectors from `firstSector` (examined whatever came before it) up to `endSector`,
    // its messages to `sink`, whose answers are not asked: a range is walked whole, and a run that begins before
    // `endSector` is read whole, wherever it ends. Called as often as wanted, so that the sectors of one volume can
    // be walked in ranges.
    TRangeWalk WalkRange(IScanSink& sink, uint64_t firstSector, uint64_t endSector);
    // Bytes consumed at `offset` (a multiple of the sector size); 0 when no message starts there. Its messages go
    // to the sink of the walk under way, if any.
    uint32_t ExamineAt(uint64_t offset);
    // Bytes of a run from `offset` on (printable ones, or in the deep scan any but control bytes), at most kRunCap.
    uint32_t TextRunLength(uint64_t offset);

    // Distinct sectors that could not be read in the walks so far (of every walk that shares the ledger).
    uint64_t UnreadableSectors() const { return DiskBuffer->UnreadableSectors(); }
    std::vector<std::pair<uint64_t, uint64_t>> UnreadableRanges() const { return DiskBuffer->UnreadableRanges(); }
    uint64_t SectorCount() const { return DiskBuffer->SectorCount(); }
    // False for a stream before its end: SectorCount is then what has arrived so far.
    bool LengthFinal() const { return DiskBuffer->LengthFinal(); }
    uint32_t GetSectorSize() const { return SectorSize; }
    TScanMode Mode() const { return Mode_; }

private:
    // What the mode's rules use of the walk.
    uint32_t SectorBytes() const override { return SectorSize; }
    uint64_t VolumeBytes() const override { return DiskBuffer->SectorCount() * SectorSize; }
    std::span<const uint8_t> Bytes(uint64_t offset, uint32_t count, std::vector<uint8_t>& scratch) override {
        return DiskBuffer->Bytes(offset, count, scratch);
    }
    uint32_t RunLength(uint64_t offset) override { return TextRunLength(offset); }
    bool Stopped() const override { return Stopped_; }
    IMessagePump& MessagePump() override { return Pump; }
    // Hands the message to the walk's sink.
    void Deliver(const TEmailView& email, const TFoundLocation& location) override;
    // Tells the walk's sink how far it has come; notes its "stop".
    void ReportProgress(uint64_t sector);
    // Whether the walk stops here: a "stop" the sink answered takes effect only at these points, where the walk
    // can stop with whole messages (a run being cut into messages is cut to its end first).
    bool StopRequested();
    // The sector loop: from `first` while below `end`; returns the sector at which the walk would go on.
    uint64_t Walk(uint64_t first, uint64_t end, std::vector<TSectorSkip>* skips);
    template <class TRules>
    uint64_t WalkBy(TRules& rules, uint64_t first, uint64_t end, std::vector<TSectorSkip>* skips);

    uint32_t SectorSize;
    std::unique_ptr<TDiskBuffer> DiskBuffer;
    IMessagePump& Pump;
    IScanSink* Sink = nullptr;    // during Scan and WalkRange
    bool Stoppable = false;        // during Scan: the sink's answers count
    bool StopAnswered = false;     // the sink said stop
    bool Stopped_ = false;         // and the walk has come to a point where it stops
    uint64_t ProgressBound = 0;    // the progress's sector count
    uint64_t ProgressSector = 0;   // the position told last
    uint64_t MessagesFound = 0;
    TScanMode Mode_;
    TScanRules Rules; // of Mode_
};
