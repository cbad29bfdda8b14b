// Walks one volume sector by sector and returns every mail message found on it.
#pragma once

#include "engine/Email.h"
#include "engine/MessagePump.h"
#include "engine/ProgressWindow.h"
#include "engine/ScanMode.h"
#include "engine/ScanRequest.h"
#include "engine/ScanRules.h"
#include "engine/ScanSink.h"
#include "engine/WalkAccess.h"
#include "volume/DiskBuffer.h"

#include <cstdint>
#include <functional>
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

class TScanHardDisk : private IWalkAccess {
public:
    static constexpr uint32_t kHalfWindowBytes = kDefaultHalfWindowBytes;
    static constexpr uint32_t kRunCap = IWalkAccess::kRunCap; // the most bytes one printable run may cover
    static constexpr uint32_t kProgressCadence = 2000;      // examinations between two progress updates

    // `root` is a drive root ("C:\"), an image file or a device node. Raises TVolumeError when it cannot be used.
    // `mode` chooses the rules the walk finds mail by; the standard ones unless asked.
    TScanHardDisk(const std::string& root, IMessagePump& pump, IProgressFactory& progress,
                  uint32_t imageSectorSize = 512, uint32_t halfWindowBytes = kHalfWindowBytes,
                  TScanMode mode = TScanMode::Standard);
    // Unreadable sectors are reported to `ledger` where one is given (the threads of one walk share one).
    TScanHardDisk(std::unique_ptr<IVolumeSource> source, IMessagePump& pump, IProgressFactory& progress,
                  uint32_t halfWindowBytes = kHalfWindowBytes, TScanMode mode = TScanMode::Standard,
                  TUnreadableLedger* ledger = nullptr);

    // Every message on the volume (or of the sectors from `firstSector`, never below the mode's first examined
    // sector, up to `endSector`), in the order found.
    // Called once. When the progress window asks to cancel, the walk stops at its next check and returns the
    // messages found up to there (Cancelled() then says so).
    TEmailArray Scan(uint64_t firstSector = 0, uint64_t endSector = UINT64_MAX);
    // The walk of Scan over the sectors from `firstSector` (examined whatever came before it) up to `endSector`,
    // without a progress window; a run that begins before `endSector` is read whole, wherever it ends. Messages
    // go where Scan's would. Called as often as wanted, so that the sectors of one volume can be walked in ranges.
    TRangeWalk WalkRange(uint64_t firstSector, uint64_t endSector);
    // Bytes consumed at `offset` (a multiple of the sector size); 0 when no message starts there.
    uint32_t ExamineAt(uint64_t offset);
    // Bytes of a run from `offset` on (printable ones, or in the deep scan any but control bytes), at most kRunCap.
    uint32_t TextRunLength(uint64_t offset);

    // Hands each message to `consumer` as it is found instead of keeping it, so that memory stays flat however
    // many messages the volume holds (the scan session hands them to its sink this way). The message's fields are views
    // into the sector window, valid until the consumer returns; a consumer that takes a TEmail gets a copy. Scan
    // then returns an empty array and Locations() stays empty; the pump and progress points are the same. Set
    // before Scan.
    using TMessageConsumer = std::function<void(const TEmailView& email, const TFoundLocation& location)>;
    void SetMessageConsumer(TMessageConsumer consumer) { Consumer = std::move(consumer); }

    // One entry per message of the result, in the same order.
    const std::vector<TFoundLocation>& Locations() const { return Locations_; }
    // Distinct sectors that could not be read in the walks so far (of every walk that shares the ledger).
    uint64_t UnreadableSectors() const { return DiskBuffer->UnreadableSectors(); }
    std::vector<std::pair<uint64_t, uint64_t>> UnreadableRanges() const { return DiskBuffer->UnreadableRanges(); }
    uint64_t SectorCount() const { return DiskBuffer->SectorCount(); }
    // False for a stream before its end: SectorCount is then what has arrived so far.
    bool LengthFinal() const { return DiskBuffer->LengthFinal(); }
    uint32_t GetSectorSize() const { return SectorSize; }
    bool Cancelled() const { return Cancelled_; }
    // The sector the walk was about to examine when it stopped: the end sector after a whole walk.
    uint64_t SectorReached() const { return SectorReached_; }
    // Where the walk went on: past the end sector when a run crossed it.
    uint64_t NextSector() const { return NextSector_; }
    TScanMode Mode() const { return Mode_; }

private:
    // What the mode's rules use of the walk.
    uint32_t SectorBytes() const override { return SectorSize; }
    uint64_t VolumeBytes() const override { return DiskBuffer->SectorCount() * SectorSize; }
    std::span<const uint8_t> Bytes(uint64_t offset, uint32_t count, std::vector<uint8_t>& scratch) override {
        return DiskBuffer->Bytes(offset, count, scratch);
    }
    uint32_t RunLength(uint64_t offset) override { return TextRunLength(offset); }
    bool Stopped() const override { return Cancelled_; }
    IMessagePump& MessagePump() override { return Pump; }
    // Keeps the message, or hands it to the consumer.
    void Deliver(const TEmailView& email, const TFoundLocation& location) override;
    // The sector loop: from `first` while below `end`; returns the sector at which the walk would go on.
    uint64_t Walk(uint64_t first, uint64_t end, IProgressWindow* progressWindow, std::vector<TSectorSkip>* skips);
    template <class TRules>
    uint64_t WalkBy(TRules& rules, uint64_t first, uint64_t end, IProgressWindow* progressWindow,
                    std::vector<TSectorSkip>* skips);

    uint32_t SectorSize;
    TEmailArray Found;
    std::unique_ptr<TDiskBuffer> DiskBuffer;
    std::vector<TFoundLocation> Locations_;
    IMessagePump& Pump;
    IProgressFactory& Progress;
    TMessageConsumer Consumer;
    IProgressWindow* Shown = nullptr; // during Scan
    uint64_t MessagesFound = 0;
    bool Cancelled_ = false;
    uint64_t SectorReached_ = 0;
    uint64_t NextSector_ = 0;
    bool CancelRequested();
    TScanMode Mode_;
    TScanRules Rules; // of Mode_
};
