// Walks one volume on several threads at once, range by range, and hands on the messages found exactly as the
// walk on one thread (TScanHardDisk) finds them: the same messages, in the same order. TScanSession's threaded walk.
#pragma once

#include "engine/Email.h"
#include "engine/MessagePump.h"
#include "engine/ScanHardDisk.h"
#include "engine/ScanRequest.h"
#include "engine/ScanResult.h"
#include "engine/ScanSink.h"
#include "volume/VolumeSource.h"

#include <cstdint>
#include <functional>
#include <memory>

class TParallelScan {
public:
    // Ranges are handed to the threads in turn, a few ahead of the output, so memory stays flat at any volume
    // size. 16 MiB keeps the work of a range (a few milliseconds) well above the cost of starting it.
    static constexpr uint64_t kRangeBytes = 16 << 20;
    // The most messages a range keeps while it waits for delivery. A range with more (a run of millions of tiny
    // messages) is walked again by the delivering thread, which hands each message on as it is found: memory stays
    // flat whatever a range holds. Mail-dense volumes hold a few hundred messages per range; compressed mailboxes
    // (which the deep scan expands) near 20,000.
    static constexpr uint64_t kMaxMessagesKeptPerRange = 24576;
    // And at most this many over all the ranges that wait at once (two per thread), so that memory stays flat
    // however many threads walk: with more than two threads each range keeps less.
    static constexpr uint64_t kMaxMessagesKeptInAll = 4 * kMaxMessagesKeptPerRange;

    struct TSettings {
        unsigned Threads = 0;      // threads that walk; 0: one per core
        uint64_t RangeSectors = 0; // sectors per range; 0: kRangeBytes' worth
        uint32_t HalfWindowBytes = TScanHardDisk::kHalfWindowBytes;
        TScanMode Mode = TScanMode::Standard;
        uint64_t MaxKeptPerRange = kMaxMessagesKeptPerRange; // tests set it low to walk ranges again often
        uint64_t FirstSector = 0; // the sectors walked (from the mode's first examined one) up to EndSector (0: the end)
        uint64_t EndSector = 0;
        TUnreadableLedger* Ledger = nullptr; // where the threads note unreadable sectors; none: the scan's own
    };
    // Opens the volume once more: every thread reads through a source of its own.
    using TSourceOpener = std::function<std::unique_ptr<IVolumeSource>()>;

    // Opens the volume once, to learn its size, unless `opened` is given (the first thread then reads through it);
    // raises TVolumeError as the scanner does.
    TParallelScan(TSourceOpener open, TSettings settings, std::unique_ptr<IVolumeSource> opened = {});
    ~TParallelScan();
    TParallelScan(const TParallelScan&) = delete;
    TParallelScan& operator=(const TParallelScan&) = delete;

    // Walks the sectors of the settings and hands `sink` what the walk on one thread would find, in the same
    // order; called once. Each range's messages are prepared by the sink on the thread that walks the range and
    // kept until this thread delivers them; a range walked again is delivered to the sink straight. Progress
    // moves (and `pump` passes a point) as ranges are delivered; the walk stops after the range at which the sink
    // says stop or cancel. An error on any thread stops every thread and is raised here.
    TScanResult Scan(IScanSink& sink, IMessagePump* pump = nullptr);

    uint64_t SectorCount() const { return SectorCount_; }
    uint32_t GetSectorSize() const { return SectorSize; }

private:
    struct TShared;
    class TStitcher;

    TUnreadableLedger* Ledger() const;

    // A scanner over `source` that reports its unreadable sectors to the ledger every thread shares.
    std::unique_ptr<TScanHardDisk> MakeScanner(std::unique_ptr<IVolumeSource> source, IMessagePump& pump);

    TSourceOpener Open;
    TSettings Settings;
    TNullMessagePump FirstPump;
    std::unique_ptr<TScanHardDisk> FirstScanner; // over the source opened to measure the volume, for one thread
    uint64_t SectorCount_ = 0;
    uint32_t SectorSize = 0;
    std::unique_ptr<TShared> Shared;
};
