#include "engine/ScanHardDisk.h"

#include "engine/DeepParser.h"
#include "engine/FastStrings.h"
#include "engine/NtfsRecord.h"
#include "engine/PrintableRun.h"
#include "engine/RecordFrame.h"
#include "engine/ScanRequest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Deep scan: a run that begins inside a sector, after a byte that no run may hold, is looked at only from this
// length on (a stored message is longer; random data seldom has runs this long, so the walk passes it quickly).
// Runs that begin at a sector start are looked at whatever their length.
constexpr uint32_t kMinEmbeddedRun = 128;

// Offset within `bytes` of the first run of at least kMinEmbeddedRun text bytes that begins before `limit` (at
// `from` itself when `from` starts a run, else after a stop byte); `limit` when there is none. `bytes` reaches
// kMinEmbeddedRun bytes past `limit` where the volume does.
size_t NextLongRun(std::span<const uint8_t> bytes, size_t from, size_t limit) {
    if (!MayHoldLongTextRun(bytes.subspan(from), limit - from, kMinEmbeddedRun))
        return limit;
    size_t p = from;
    while (p < limit) {
        const size_t run = TextPrefix(bytes.subspan(p, std::min<size_t>(kMinEmbeddedRun, bytes.size() - p)));
        if (run >= kMinEmbeddedRun || (run > 0 && p + run == bytes.size()))
            return p;
        p += run;
        p += TextStopPrefix(bytes.subspan(p, std::min(bytes.size(), limit) - std::min(p, limit)));
    }
    return limit;
}

// True when the sector whose bytes (and kMinEmbeddedRun more) are `bytes` certainly holds no place where the deep
// walk would look for mail: its first bytes cannot begin a header block or compressed data, and no long run begins
// in it.
bool DeepRejects(std::span<const uint8_t> bytes, size_t sectorSize) {
    return !TDeepParser().MayBeginMessage(AsText(bytes)) && !TCompressedData::MayBegin(bytes) &&
           NextLongRun(bytes, 0, sectorSize) >= sectorSize;
}

// The first two bytes of sector after sector straight from the window, one view for many sectors instead of a
// sample per sector, so that the walk over sectors that cannot begin a message costs a lookup each. It never
// makes the window reload: where it cannot see without that, it leaves the sector to ExamineAt.
class TSectorPeek {
public:
    TSectorPeek(TDiskBuffer& buffer, TScanMode mode)
        : buffer_(buffer), mode_(mode),
          needed_(mode == TScanMode::Standard ? 2 : buffer.SectorSize() + kMinEmbeddedRun) {}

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
        // A sample begins a message only when its first line is a recognised header line, so its first two bytes
        // must begin a recognised name: one look-up rejects nearly every sector of text, zeros or noise.
        return mode_ == TScanMode::Standard ? !namePairs_.MayBeginName(reinterpret_cast<const char*>(bytes))
                                            : DeepRejects({bytes, needed_}, buffer_.SectorSize());
    }
    // Called after anything that may have moved the window.
    void Forget() { first_ = end_ = 0; }

private:
    static constexpr uint64_t kPeekAheadBytes = 8192;

    TDiskBuffer& buffer_;
    const TNamePairs& namePairs_ = TEmailParser::RecognisedNamePairs();
    TScanMode mode_;
    uint32_t needed_; // bytes from a sector's start that the test looks at
    const uint8_t* data_ = nullptr;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
};

// Runs are measured in stretches of this size: long enough that the per-stretch cost vanishes, short enough
// that the desktop window's pump gets a pass (at most once per stretch) several times per megabyte.
constexpr uint32_t kRunStretchBytes = 64 * 1024;

} // namespace

TScanHardDisk::TScanHardDisk(const std::string& root, IMessagePump& pump, IProgressFactory& progress,
                             uint32_t imageSectorSize, uint32_t halfWindowBytes, TScanMode mode)
    : SectorSize(0), DiskBuffer(std::make_unique<TDiskBuffer>(root, halfWindowBytes, imageSectorSize)), Pump(pump),
      Progress(progress), Mode_(mode) {
    SectorSize = DiskBuffer->SectorSize();
}

TScanHardDisk::TScanHardDisk(std::unique_ptr<IVolumeSource> source, IMessagePump& pump, IProgressFactory& progress,
                             uint32_t halfWindowBytes, TScanMode mode, TUnreadableLedger* ledger)
    : SectorSize(0), DiskBuffer(std::make_unique<TDiskBuffer>(std::move(source), halfWindowBytes, ledger)), Pump(pump),
      Progress(progress), Mode_(mode) {
    SectorSize = DiskBuffer->SectorSize();
}

TEmailArray TScanHardDisk::Scan(uint64_t firstSector, uint64_t endSector) {
    Pump.ProcessMessages();
    // A stream's length is known only at its end: its bar has no maximum.
    const uint64_t bound = DiskBuffer->LengthFinal() ? std::min(DiskBuffer->SectorCount(), endSector) : 0;
    // Owned here, so the window is closed and freed however the walk ends, an exception included.
    std::unique_ptr<IProgressWindow> progressWindow = Progress.Create(bound);
    Shown = progressWindow.get();
    // One walk; a stream is walked on in stretches as it arrives (a walk over consecutive ranges finds what one
    // walk over them all finds).
    uint64_t reached = std::max(firstSector, kFirstExaminedSector);
    for (;;) {
        DiskBuffer->ExtendPast(reached);
        reached = Walk(reached, std::min(DiskBuffer->SectorCount(), endSector), progressWindow.get(), nullptr);
        if (Cancelled_ || reached >= endSector || (DiskBuffer->LengthFinal() && reached >= DiskBuffer->SectorCount()))
            break;
    }
    NextSector_ = reached;
    SectorReached_ = std::min({reached, DiskBuffer->SectorCount(), endSector}); // all before it was walked
    Shown = nullptr;
    progressWindow.reset();
    DiskBuffer->ReportUnreadable();
    return std::move(Found);
}

TRangeWalk TScanHardDisk::WalkRange(uint64_t firstSector, uint64_t endSector) {
    TRangeWalk walk;
    walk.Exit = Walk(firstSector, endSector, nullptr, &walk.Skips);
    DiskBuffer->ReportUnreadable();
    return walk;
}

uint64_t TScanHardDisk::Walk(uint64_t first, uint64_t end, IProgressWindow* progressWindow,
                             std::vector<TSectorSkip>* skips) {
    TSectorPeek peek(*DiskBuffer, Mode_);
    uint64_t i = first;
    uint32_t counter = 0;
    while (i < end) {
        if (counter == kProgressCadence) {
            if (progressWindow)
                progressWindow->SetProgress(i);
            counter = 0;
            Pump.ProcessMessages();
            if (CancelRequested())
                break;
        }
        const uint64_t offset = i * static_cast<uint64_t>(SectorSize);
        uint32_t consumed = 0;
        if (!peek.Rejects(offset)) {
            consumed = ExamineAt(offset);
            peek.Forget();
            if (Cancelled_) // a run left half measured: the walk stops at its first sector
                break;
            if (consumed > 0 && progressWindow)
                progressWindow->SetMessagesFound(MessagesFound);
        }
        const uint64_t skip = consumed / SectorSize + (consumed % SectorSize > 0 ? 1 : 0);
        if (skips && skip > 1)
            skips->push_back({i, i + skip});
        i += skip > 0 ? skip : 1;
        ++counter;
        if (consumed > 0 && CancelRequested())
            break;
    }
    return i;
}

// Latches the user's request to stop; checked only at points where the walk can stop with whole messages.
bool TScanHardDisk::CancelRequested() {
    if (!Cancelled_ && Shown && Shown->CancelRequested())
        Cancelled_ = true;
    return Cancelled_;
}

uint32_t TScanHardDisk::ExamineAt(uint64_t offset) {
    return Mode_ == TScanMode::Standard ? ExamineStandard(offset) : ExamineDeep(offset);
}

// The sector begins a message when its two-sector sample passes the parser's start test; the printable run from
// there is cut into messages at recognised header lines.
uint32_t TScanHardDisk::ExamineStandard(uint64_t offset) {
    const uint32_t sampleBytes = 2 * SectorSize;
    std::vector<uint8_t> copied;
    std::span<const uint8_t> sample = DiskBuffer->Bytes(offset, sampleBytes, copied);
    if (!Parser.IsMessageStart(AsText(sample), SectorSize))
        return 0;

    const uint32_t length = TextRunLength(offset);
    if (Cancelled_) // not measured to its end: cutting it would cut its last message short
        return 0;
    // The run is handed to the parser as a view over the window: nothing touches the window until the
    // messages have been cut out of it.
    std::span<const uint8_t> run = DiskBuffer->Bytes(offset, length, RunCopy);
    Parser.SplitMessages(AsText(run), Pump, [&](const TEmailView& email, uint64_t start) {
        Pump.ProcessMessages();
        Deliver(email, {offset + start, offset, {}});
    });
    return length;
}

// Every run that begins in the sector (at its start, or a long one after a stop byte) is searched for messages,
// which may begin anywhere in it; so is every run that begins in the sector where such a run ends. Returns the
// bytes up to the end of the last sector so examined (or to a cut at the cap, which the walk then resumes from).
uint32_t TScanHardDisk::ExamineDeep(uint64_t offset) {
    std::vector<uint8_t> copied;
    // The walk's peek may not have been able to look (near a window's edge): the same test here, so the result
    // and the pump points do not depend on the window.
    if (DeepRejects(DiskBuffer->Bytes(offset, SectorSize + kMinEmbeddedRun, copied), SectorSize))
        return 0;
    const uint64_t volumeBytes = DiskBuffer->SectorCount() * SectorSize;
    if (offset % TNtfsRecord::kAlignment == 0)
        if (const uint32_t recordBytes = ExamineFileRecord(offset))
            return recordBytes;
    const uint32_t leading =
        static_cast<uint32_t>(std::min<uint64_t>(volumeBytes - offset, TCompressedData::kLeafHeaderBytes));
    if (TCompressedData::MayBegin(DiskBuffer->Bytes(offset, leading, copied)))
        if (const uint64_t streamBytes = ExamineCompressed(offset))
            return static_cast<uint32_t>(std::max<uint64_t>(streamBytes, 1));
    uint64_t examinedTo = offset + SectorSize;
    uint64_t position = offset;
    bool sectorStart = true;
    while (position < examinedTo) {
        uint64_t runStart = position;
        if (!sectorStart) {
            const uint32_t count = static_cast<uint32_t>(examinedTo - position) + kMinEmbeddedRun;
            const size_t found = NextLongRun(DiskBuffer->Bytes(position, count, copied), 0, examinedTo - position);
            if (position + found >= examinedTo)
                break;
            runStart = position + found;
        }
        sectorStart = false;
        // A record header before the run (dbox, zip, btrfs) that says where a message's bytes lie: read before
        // the run is measured, which may move the window.
        const uint64_t behind = std::min<uint64_t>(runStart, TRecordFrame::kLookBehind);
        const uint64_t ahead = std::min<uint64_t>(volumeBytes - runStart, TRecordFrame::kDboxHeaderBytes);
        const std::span<const uint8_t> around =
            DiskBuffer->Bytes(runStart - behind, static_cast<uint32_t>(behind + ahead), copied);
        const std::optional<TRecordFrame::TFramed> frame =
            TRecordFrame::Before(around.first(behind), around.subspan(behind));
        const uint32_t length = TextRunLength(runStart);
        if (Cancelled_) // not measured to its end: cutting it would cut its last message short
            return 0;
        if (length > 0) {
            const std::span<const uint8_t> run = DiskBuffer->Bytes(runStart, length, RunCopy);
            if (frame && frame->Skip < length) {
                // The framed bytes are cut out on their own; the text before and after them is looked at apart.
                const uint64_t framedEnd = frame->Skip + std::min<uint64_t>(frame->Length, length - frame->Skip);
                SplitDeep(run.first(frame->Skip), runStart, runStart);
                SplitDeep(run.subspan(frame->Skip, framedEnd - frame->Skip), runStart + frame->Skip, runStart, true);
                SplitDeep(run.subspan(framedEnd), runStart + framedEnd, runStart);
            } else {
                SplitDeep(run, runStart, runStart);
            }
        }
        const uint64_t runEnd = runStart + length;
        if (length == kRunCap)
            return static_cast<uint32_t>(runEnd - offset);
        position = runEnd;
        const uint64_t runEndSector = (runEnd + SectorSize - 1) / SectorSize * SectorSize;
        examinedTo = std::max(examinedTo, runEndSector);
    }
    return static_cast<uint32_t>(examinedTo - offset);
}

// `run` lies at volume byte `runStart`; its messages are reported with `runOffset` as their run's offset. A
// `framed` run holds one stored file or message, as a record header says.
void TScanHardDisk::SplitDeep(std::span<const uint8_t> run, uint64_t runStart, uint64_t runOffset, bool framed) {
    if (run.empty())
        return;
    const auto deliver = [&](const TEmailView& email, uint64_t start) {
        Pump.ProcessMessages();
        Deliver(email, {runStart + start, runOffset, {}});
    };
    if (framed)
        DeepParser.SplitFramed(AsText(run), runStart, SectorSize, Pump, deliver);
    else
        DeepParser.SplitMessages(AsText(run), runStart, SectorSize, Pump, deliver);
}

// An NTFS file record at `offset`: its fixups undone in a copy, the text of each resident $DATA value is cut into
// messages. Returns the record's size, or 0 when no whole file record is there (the sector is then looked at as
// any other).
uint32_t TScanHardDisk::ExamineFileRecord(uint64_t offset) {
    const uint64_t volumeBytes = DiskBuffer->SectorCount() * SectorSize;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(volumeBytes - offset, TNtfsRecord::kMaxBytes));
    std::vector<uint8_t> copied;
    const std::span<const uint8_t> bytes = DiskBuffer->Bytes(offset, count, copied);
    const size_t recordBytes = TNtfsRecord::RecordBytes(bytes);
    if (recordBytes == 0 || recordBytes % SectorSize != 0)
        return 0;
    std::vector<uint8_t> record(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(recordBytes));
    if (!TNtfsRecord::UndoFixups(record))
        return 0;
    for (const TNtfsRecord::TValue& value : TNtfsRecord::ResidentData(record)) {
        const std::span<const uint8_t> data = std::span(record).subspan(value.Offset, value.Length);
        SplitDeep(data.first(TextPrefix(data)), offset + value.Offset, offset + value.Offset,
                  TextPrefix(data) == data.size());
    }
    return static_cast<uint32_t>(recordBytes);
}

// Compressed data at `offset`: the messages it holds are reported with their forensic path. Returns the volume
// bytes the walk may pass over (0: look at the sector as at any other).
uint64_t TScanHardDisk::ExamineCompressed(uint64_t offset) {
    const uint64_t volumeBytes = DiskBuffer->SectorCount() * SectorSize;
    const auto read = [&](uint64_t at, uint32_t count) {
        if (at >= volumeBytes)
            return std::span<const uint8_t>();
        count = static_cast<uint32_t>(std::min<uint64_t>(count, volumeBytes - at));
        return DiskBuffer->Bytes(at, count, CompressedCopy);
    };
    return Compressed.Examine(offset, volumeBytes, read, Pump,
                              [&](const TEmailView& email, const TCompressedData::TInside& where) {
                                  Pump.ProcessMessages();
                                  TFoundLocation location{where.StreamOffset, where.StreamOffset, {}};
                                  location.Path = std::to_string(where.StreamOffset) + "-" + std::string(where.Kind) +
                                                  "-" + std::to_string(where.InnerOffset);
                                  Deliver(email, location);
                              });
}

void TScanHardDisk::Deliver(const TEmailView& email, const TFoundLocation& location) {
    ++MessagesFound;
    if (Consumer) {
        Consumer(email, location);
    } else {
        Found.push_back(TEmail(email));
        Locations_.push_back(location);
    }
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
        const size_t accepted = RunPrefix(Mode_, DiskBuffer->Bytes(position, stretch, copied));
        length += static_cast<uint32_t>(accepted);
        Pump.ProcessMessages(accepted);
        if (accepted < stretch || CancelRequested())
            break;
    }
    return length;
}
