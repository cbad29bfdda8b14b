#include "engine/DeepRules.h"

#include "engine/ByteOrder.h"
#include "engine/DeepHeaders.h"
#include "engine/NtfsRecord.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kZipEntryMagic("PK\x03\x04", 4);

std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Offset within `bytes` of the first run of at least kMinEmbeddedRun text bytes that begins before `limit` (at
// `from` itself when `from` starts a run, else after a stop byte); `limit` when there is none. `bytes` reaches
// kMinEmbeddedRun bytes past `limit` where the volume does.
size_t NextLongRun(std::span<const uint8_t> bytes, size_t from, size_t limit) {
    constexpr uint32_t kMinRun = TDeepRules::kMinEmbeddedRun;
    const size_t floor = LongTextRunFloor(bytes.subspan(from), limit - from, kMinRun);
    if (floor >= limit - from)
        return limit;
    // Measured from the floor on: a run that holds it begins there (none that begins before it is long enough or
    // reaches the end).
    size_t p = from + floor;
    while (p < limit) {
        const size_t run = TextPrefix(bytes.subspan(p, std::min<size_t>(kMinRun, bytes.size() - p)));
        if (run >= kMinRun || (run > 0 && p + run == bytes.size()))
            return p;
        p += run;
        p += TextStopPrefix(bytes.subspan(p, std::min(bytes.size(), limit) - std::min(p, limit)));
    }
    return limit;
}

bool RejectsSector(std::span<const uint8_t> bytes, size_t sectorSize) {
    return !TDeepHeaders::MayBeginMessage(AsText(bytes)) && !TCompressedData::MayBegin(bytes) &&
           NextLongRun(bytes, 0, sectorSize) >= sectorSize;
}

} // namespace

bool TDeepRules::Rejects(const uint8_t* bytes, uint32_t sectorSize) const {
    return RejectsSector({bytes, PeekBytes(sectorSize)}, sectorSize);
}

uint32_t TDeepRules::Examine(IWalkAccess& walk, uint64_t offset) {
    const uint32_t sectorSize = walk.SectorBytes();
    std::vector<uint8_t> copied;
    // The walk's peek may not have been able to look (near a window's edge): the same test here, so the result
    // and the pump points do not depend on the window.
    if (RejectsSector(walk.Bytes(offset, sectorSize + kMinEmbeddedRun, copied), sectorSize))
        return 0;
    const uint64_t volumeBytes = walk.VolumeBytes();
    if (offset % TNtfsRecord::kAlignment == 0)
        if (const uint32_t recordBytes = ExamineFileRecord(walk, offset))
            return recordBytes;
    const uint32_t leading =
        static_cast<uint32_t>(std::min<uint64_t>(volumeBytes - offset, TCompressedData::kLeafHeaderBytes));
    if (TCompressedData::MayBegin(walk.Bytes(offset, leading, copied)))
        if (const uint64_t streamBytes = ExamineCompressed(walk, offset))
            return static_cast<uint32_t>(std::max<uint64_t>(streamBytes, 1));
    uint64_t examinedTo = offset + sectorSize;
    uint64_t position = offset;
    bool sectorStart = true;
    while (position < examinedTo) {
        uint64_t runStart = position;
        if (!sectorStart) {
            const uint32_t count = static_cast<uint32_t>(examinedTo - position) + kMinEmbeddedRun;
            const size_t found = NextLongRun(walk.Bytes(position, count, copied), 0, examinedTo - position);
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
            walk.Bytes(runStart - behind, static_cast<uint32_t>(behind + ahead), copied);
        const std::optional<TRecordFrame::TFramed> frame =
            TRecordFrame::Before(around.first(behind), around.subspan(behind));
        const uint32_t length = walk.RunLength(runStart);
        if (walk.Stopped()) // not measured to its end: cutting it would cut its last message short
            return 0;
        if (length > 0)
            ExamineRun(walk, runStart, length, frame);
        const uint64_t runEnd = runStart + length;
        if (length == IWalkAccess::kRunCap)
            return static_cast<uint32_t>(runEnd - offset);
        position = runEnd;
        const uint64_t runEndSector = (runEnd + sectorSize - 1) / sectorSize * sectorSize;
        examinedTo = std::max(examinedTo, runEndSector);
    }
    return static_cast<uint32_t>(examinedTo - offset);
}

void TDeepRules::ExamineRun(IWalkAccess& walk, uint64_t runStart, uint32_t length,
                            const std::optional<TRecordFrame::TFramed>& frame) {
    // What ends the run: a NUL, the volume's end or the cap (the run goes on) is a clean end; any other byte that
    // no run holds is taken for stale data after the text (read before the run's view, which it may move).
    const uint64_t runEnd = runStart + length;
    std::vector<uint8_t> after;
    const bool cleanEnd =
        length == IWalkAccess::kRunCap || runEnd >= walk.VolumeBytes() || walk.Bytes(runEnd, 1, after)[0] == 0;
    // A btrfs inline file cut short by other bytes, or the end of one whose start a leaf's item table overwrote:
    // a stale copy in a leaf's free space, or a file's only trace. Its messages are left out only where a whole
    // copy of the file, which the walk lists where it lies, holds them (read before the run's view too).
    const bool framed = frame && frame->Skip < length;
    TWholeCopy listed;
    if (framed && frame->BtrfsInline && frame->Length > length - frame->Skip)
        listed = CopyBeginningWith(walk, runStart + frame->Skip, length - frame->Skip);
    else if (!framed)
        listed = CopyHolding(walk, runStart, length);
    const std::span<const uint8_t> run = walk.Bytes(runStart, length, runCopy_);
    if (framed) {
        // The framed bytes are cut out on their own; the text before and after them is looked at apart.
        const uint64_t framedEnd = frame->Skip + std::min<uint64_t>(frame->Length, length - frame->Skip);
        Split(walk, run.first(frame->Skip), runStart, runStart);
        Split(walk, run.subspan(frame->Skip, framedEnd - frame->Skip), runStart + frame->Skip, runStart, true, true,
              &listed);
        Split(walk, run.subspan(framedEnd), runStart + framedEnd, runStart, false, cleanEnd);
    } else {
        Split(walk, run, runStart, runStart, false, cleanEnd, &listed);
    }
}

// `run` lies at volume byte `runStart`; its messages are reported with `runOffset` as their run's offset. A
// `framed` run holds one stored file or message, as a record header says.
void TDeepRules::Split(IWalkAccess& walk, std::span<const uint8_t> run, uint64_t runStart, uint64_t runOffset,
                       bool framed, bool cleanEnd, const TWholeCopy* listed) {
    if (run.empty())
        return;
    IMessagePump& pump = walk.MessagePump();
    const auto deliver = [&](const TEmailView& email, uint64_t start) {
        pump.ProcessMessages();
        if (listed && listed->Lists(start, email.FullText.size()))
            return;
        walk.Deliver(email, {runStart + start, runOffset, {}});
    };
    if (framed)
        parser_.SplitFramed(AsText(run), runStart, walk.SectorBytes(), pump, deliver);
    else
        parser_.SplitMessages(AsText(run), runStart, walk.SectorBytes(), pump, deliver, cleanEnd);
}

bool TDeepRules::TWholeCopy::Lists(uint64_t start, uint64_t bytes) const {
    if (start >= Agreed)
        return false;
    const uint64_t from = At + start;
    const uint64_t to = At + std::min(start + bytes, Agreed);
    return std::any_of(Places.begin(), Places.end(),
                       [&](const TPlace& place) { return place.Start <= from && place.Start + place.Bytes >= to; });
}

const TBtrfsInlineIndex& TDeepRules::BtrfsFiles(IWalkAccess& walk) {
    if (!btrfsFiles_) {
        btrfsFiles_.emplace();
        std::vector<uint8_t> nodeCopy;
        btrfsFiles_->Build(
            walk.VolumeBytes(), [&](uint64_t at, uint32_t count) { return walk.Bytes(at, count, nodeCopy); },
            walk.MessagePump());
    }
    return *btrfsFiles_;
}

// The walk lists the inline file whose bytes begin at `at` where it lies when the header before them frames them,
// they are text to the length it gives, and that is long enough for a run to be looked at wherever it begins
// (kMinEmbeddedRun): its run begins after the header's NUL bytes. Its header and bytes in `copy`.
bool TDeepRules::ListedCopy(IWalkAccess& walk, uint64_t at, std::vector<uint8_t>& copy) {
    constexpr size_t kHeaderBytes = TRecordFrame::kBtrfsInlineHeaderBytes;
    if (at < kHeaderBytes || at >= walk.VolumeBytes())
        return false;
    std::vector<uint8_t> scratch;
    const std::span<const uint8_t> header = walk.Bytes(at - kHeaderBytes, kHeaderBytes, scratch);
    const uint64_t length = LittleEndian(header.data() + 8, 8);
    if (length < kMinEmbeddedRun || length > TBtrfsInlineIndex::kMaxFileBytes || length > walk.VolumeBytes() - at)
        return false;
    const std::span<const uint8_t> view =
        walk.Bytes(at - kHeaderBytes, static_cast<uint32_t>(kHeaderBytes + length), scratch);
    copy.assign(view.begin(), view.end());
    const std::span<const uint8_t> bytes = std::span(copy).subspan(kHeaderBytes);
    const std::optional<TRecordFrame::TFramed> frame = TRecordFrame::Before(std::span(copy).first(kHeaderBytes), bytes);
    return frame && frame->BtrfsInline && frame->Skip == 0 && frame->Length == length && TextPrefix(bytes) == length;
}

// The messages of a listed copy (its header and bytes in `copy`), as the walk cuts them there.
void TDeepRules::ListMessages(IWalkAccess& walk, uint64_t at, const std::vector<uint8_t>& copy, TWholeCopy& found) {
    found.Places.clear();
    parser_.SplitFramed(AsText(std::span(copy).subspan(TRecordFrame::kBtrfsInlineHeaderBytes)), at, walk.SectorBytes(),
                        walk.MessagePump(), [&](const TEmailView& email, uint64_t start) {
                            found.Places.push_back({start, email.FullText.size()});
                        });
}

// A cut inline file: a listed copy with the same header whose bytes begin with the cut file's, but for at most
// kMaxStaleTail bytes before the NUL that ends the cut file's run.
TDeepRules::TWholeCopy TDeepRules::CopyBeginningWith(IWalkAccess& walk, uint64_t dataAt, uint64_t kept) {
    constexpr size_t kHeaderBytes = TRecordFrame::kBtrfsInlineHeaderBytes;
    static_assert(kHeaderBytes == TBtrfsInlineIndex::kExtentHeaderBytes);
    if (kept < TBtrfsInlineIndex::kKeyBytes || kept > TBtrfsInlineIndex::kMaxFileBytes || dataAt < kHeaderBytes)
        return {};
    const TBtrfsInlineIndex& files = BtrfsFiles(walk);
    if (files.Files() == 0)
        return {};
    std::vector<uint8_t> scratch;
    // The cut file's header and bytes, and the byte that ends its run.
    const std::span<const uint8_t> view =
        walk.Bytes(dataAt - kHeaderBytes, static_cast<uint32_t>(kHeaderBytes + kept + 1), scratch);
    const std::vector<uint8_t> cut(view.begin(), view.end() - 1);
    const bool endsAtNul = view.back() == 0;
    const std::span<const uint8_t> header = std::span(cut).first(kHeaderBytes);
    const std::span<const uint8_t> bytes = std::span(cut).subspan(kHeaderBytes);
    TWholeCopy found;
    std::vector<uint8_t> copy;
    for (const uint64_t at : files.Beginning(header, bytes)) {
        if (at == dataAt || !ListedCopy(walk, at, copy) || !std::equal(header.begin(), header.end(), copy.begin()))
            continue;
        const std::span<const uint8_t> whole = std::span(copy).subspan(kHeaderBytes);
        if (whole.size() <= kept)
            continue;
        const uint64_t agreed =
            static_cast<uint64_t>(std::mismatch(bytes.begin(), bytes.end(), whole.begin()).first - bytes.begin());
        if (agreed < TBtrfsInlineIndex::kKeyBytes || (agreed < kept && (kept - agreed > kMaxStaleTail || !endsAtNul)))
            continue;
        ListMessages(walk, at, copy, found);
        found.At = 0;
        found.Agreed = agreed;
        return found;
    }
    return {};
}

// A run inside a tree node of the volume that a listed copy holds, but for at most kMaxStaleTail bytes before the
// NUL that ends the run: the end of a copy (looked up by its last bytes), or any part of a copy in the file tree
// leaf that holds the run or in its neighbours, where btrfs moved that leaf's items.
TDeepRules::TWholeCopy TDeepRules::CopyHolding(IWalkAccess& walk, uint64_t runStart, uint64_t length) {
    constexpr size_t kKeyBytes = TBtrfsInlineIndex::kKeyBytes;
    if (length < kKeyBytes || length > TBtrfsInlineIndex::kMaxFileBytes)
        return {};
    const TBtrfsInlineIndex& files = BtrfsFiles(walk);
    if (files.Files() == 0)
        return {};
    std::vector<uint8_t> scratch;
    const uint64_t node = runStart - runStart % files.NodeBytes();
    if (!files.IsNode(walk.Bytes(node, TBtrfsInlineIndex::kNodeHeaderBytes, scratch)))
        return {};
    const std::span<const uint8_t> view = walk.Bytes(runStart, static_cast<uint32_t>(length + 1), scratch);
    const std::vector<uint8_t> run(view.begin(), view.end() - 1);
    const bool endsAtNul = view.back() == 0;
    TWholeCopy found;
    std::vector<uint8_t> copy;
    // The copy at `at` holds the run's bytes from its byte `from` on, as many as agree.
    const auto holds = [&](uint64_t at, std::span<const uint8_t> whole, uint64_t from) {
        if (at + from == runStart) // the run is the copy itself
            return false;
        const auto end = std::min(run.end(), run.begin() + static_cast<ptrdiff_t>(whole.size() - from));
        const uint64_t agreed = static_cast<uint64_t>(
            std::mismatch(run.begin(), end, whole.begin() + static_cast<ptrdiff_t>(from)).first - run.begin());
        if (agreed < kKeyBytes || (agreed < length && (length - agreed > kMaxStaleTail || !endsAtNul)))
            return false;
        ListMessages(walk, at, copy, found);
        found.At = from;
        found.Agreed = agreed;
        return true;
    };
    for (uint64_t tail = 0; tail <= kMaxStaleTail && tail + kKeyBytes <= length; ++tail) {
        if (tail > 0 && !endsAtNul)
            break;
        const std::span<const uint8_t> kept = std::span(run).first(length - tail);
        for (const uint64_t at : files.Ending(kept)) {
            if (!ListedCopy(walk, at, copy))
                continue;
            const std::span<const uint8_t> whole = std::span(copy).subspan(TRecordFrame::kBtrfsInlineHeaderBytes);
            if (whole.size() >= kept.size() && holds(at, whole, whole.size() - kept.size()))
                return found;
        }
    }
    const std::span<const uint8_t> first = std::span(run).first(kKeyBytes);
    for (const uint64_t at : files.Near(runStart, kLeafReach)) {
        if (!ListedCopy(walk, at, copy))
            continue;
        const std::span<const uint8_t> whole = std::span(copy).subspan(TRecordFrame::kBtrfsInlineHeaderBytes);
        for (auto it = std::search(whole.begin(), whole.end(), first.begin(), first.end()); it != whole.end();
             it = std::search(it + 1, whole.end(), first.begin(), first.end()))
            if (holds(at, whole, static_cast<uint64_t>(it - whole.begin())))
                return found;
    }
    return {};
}

// An NTFS file record at `offset`: its fixups undone in a copy, the text of each resident $DATA value is cut into
// messages. Returns the record's size, or 0 when no whole file record is there (the sector is then looked at as
// any other).
uint32_t TDeepRules::ExamineFileRecord(IWalkAccess& walk, uint64_t offset) {
    const std::optional<std::vector<uint8_t>> found = FileRecordAt(walk, offset);
    if (!found)
        return 0;
    const std::vector<uint8_t>& record = *found;
    const size_t recordBytes = record.size();
    for (const TNtfsRecord::TValue& value : TNtfsRecord::ResidentData(record)) {
        const std::span<const uint8_t> data = std::span(record).subspan(value.Offset, value.Length);
        const size_t text = TextPrefix(data);
        Split(walk, data.first(text), offset + value.Offset, offset + value.Offset, text == data.size(),
              text == data.size() || data[text] == 0);
    }
    return static_cast<uint32_t>(recordBytes);
}

// The whole file record at `offset`, its fixups undone; nothing when there is none (or its size is no whole number
// of sectors).
std::optional<std::vector<uint8_t>> TDeepRules::FileRecordAt(IWalkAccess& walk, uint64_t offset) {
    const uint64_t volumeBytes = walk.VolumeBytes();
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(volumeBytes - offset, TNtfsRecord::kMaxBytes));
    std::vector<uint8_t> copied;
    const std::span<const uint8_t> bytes = walk.Bytes(offset, count, copied);
    const size_t recordBytes = TNtfsRecord::RecordBytes(bytes);
    if (recordBytes == 0 || recordBytes % walk.SectorBytes() != 0)
        return std::nullopt;
    std::vector<uint8_t> record(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(recordBytes));
    if (!TNtfsRecord::UndoFixups(record))
        return std::nullopt;
    return record;
}

// Compressed data at `offset`: the messages it holds are reported with their forensic path. Returns the volume
// bytes the walk may pass over (0: look at the sector as at any other).
uint64_t TDeepRules::ExamineCompressed(IWalkAccess& walk, uint64_t offset) {
    const uint64_t volumeBytes = walk.VolumeBytes();
    const auto read = [&](uint64_t at, uint32_t count) {
        if (at >= volumeBytes)
            return std::span<const uint8_t>();
        count = static_cast<uint32_t>(std::min<uint64_t>(count, volumeBytes - at));
        return walk.Bytes(at, count, compressedCopy_);
    };
    IMessagePump& pump = walk.MessagePump();
    TWalkAhead ahead;
    const auto reaches = [&](uint64_t from, uint64_t at) { return WalkReaches(walk, ahead, from, at); };
    // The messages are the examination's of `offset`: their run is said to begin there (a zip archive's later
    // entries and a btrfs leaf's files lie further on), so that a walk split into ranges or parts keeps the
    // messages of the sectors the single walk examines, and only those.
    return compressed_.Examine(
        offset, volumeBytes, read, pump,
        [&](const TEmailView& email, const TCompressedData::TInside& where) {
            pump.ProcessMessages();
            TFoundLocation location{where.StreamOffset, offset, where.Path};
            walk.Deliver(email, location);
        },
        reaches);
}

// Whether the walk, having examined the sector at `from` (a zip archive: compressed data, then read as text), is
// certain to examine the sector at `at` itself. From a sector it examines as text it goes on at the sector after
// the last run it measured there; it passes over a sector that cannot begin a place it looks at; an NTFS file
// record, or a gzip member or zstd frame that ends, takes it to the sector after it. A run goes on past the sector after the last
// sector it examines as text only by a short stretch (a long one would begin a place there), so the walk comes to
// every sector up to `at` that no stream passes over, unless a run it measures goes on into `at` from the sector
// just before. `ahead` keeps how far the sectors after `from` were followed, for the next entry of one chain.
bool TDeepRules::WalkReaches(IWalkAccess& walk, TWalkAhead& ahead, uint64_t from, uint64_t at) {
    const uint32_t sectorSize = walk.SectorBytes();
    const uint64_t volumeBytes = walk.VolumeBytes();
    if (at % sectorSize != 0 || at <= from || at >= volumeBytes)
        return false;
    if (ahead.From != from || at < ahead.LastAsked)
        ahead = {from, at, from + sectorSize, from};
    ahead.LastAsked = at;
    std::vector<uint8_t> looked;
    const auto read = [&](uint64_t offset, uint32_t count) {
        if (offset >= volumeBytes)
            return std::span<const uint8_t>();
        return walk.Bytes(offset, static_cast<uint32_t>(std::min<uint64_t>(count, volumeBytes - offset)), looked);
    };
    while (ahead.Next < at) {
        const uint64_t sector = ahead.Next;
        ahead.Next += sectorSize;
        if (RejectsSector(walk.Bytes(sector, sectorSize + kMinEmbeddedRun, looked), sectorSize)) // as Examine
            continue;
        // Examined as Examine does: an NTFS file record, else a stream that ends, is passed over whole.
        if (!(ahead.LastText && *ahead.LastText + sectorSize == sector && RunGoesInto(walk, sector))) {
            uint64_t passed = 0;
            if (sector % TNtfsRecord::kAlignment == 0)
                if (const std::optional<std::vector<uint8_t>> record = FileRecordAt(walk, sector))
                    passed = record->size();
            const std::span<const uint8_t> head = read(sector, TCompressedData::kMagicBytes);
            if (passed == 0 && TCompressedData::MayBegin(head) && !AsText(head).starts_with(kZipEntryMagic))
                passed = TCompressedData::StreamBytes(sector, volumeBytes, read);
            if (passed > 0) {
                ahead.Next = sector + (passed + sectorSize - 1) / sectorSize * sectorSize;
                ahead.LastText.reset();
                continue;
            }
        }
        ahead.LastText = sector;
    }
    if (ahead.Next != at)
        return false;
    return !(ahead.LastText && *ahead.LastText + sectorSize == at && RunGoesInto(walk, at));
}

// Whether a run that the walk measures goes on from the sector before `at` into `at`: a run through the sector's
// end that is long (one that began at that sector's start would be long too).
bool TDeepRules::RunGoesInto(IWalkAccess& walk, uint64_t at) {
    const uint64_t volumeBytes = walk.VolumeBytes();
    std::vector<uint8_t> looked;
    if (TextPrefix(walk.Bytes(at - 1, 2, looked)) < 2)
        return false;
    const std::span<const uint8_t> before = walk.Bytes(at - kMinEmbeddedRun, kMinEmbeddedRun, looked);
    size_t text = 0;
    while (text < before.size() && TextPrefix(before.subspan(before.size() - text - 1, 1)) == 1)
        ++text;
    if (text == before.size())
        return true;
    const size_t ahead =
        TextPrefix(walk.Bytes(at, static_cast<uint32_t>(std::min<uint64_t>(volumeBytes - at, kMinEmbeddedRun)), looked));
    return text + ahead >= kMinEmbeddedRun || at + ahead >= volumeBytes;
}
