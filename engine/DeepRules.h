// The deep scan's rules: mail as it is really stored. A place is looked at where a sector begins with a header
// name, an envelope line or compressed data, or where a run of 128 text bytes or more begins in it; a run holds
// every byte but NUL and the other control bytes; runs are cut by TDeepParser, record headers (dbox, zip, btrfs)
// frame what they say, NTFS file records are read with their fixups undone and compressed data is expanded; stale
// copies of btrfs inline files that the volume's trees hold whole elsewhere are left out.
#pragma once

#include "engine/BtrfsInlineIndex.h"
#include "engine/CompressedData.h"
#include "engine/DeepParser.h"
#include "engine/PrintableRun.h"
#include "engine/RecordFrame.h"
#include "engine/ScanMode.h"
#include "engine/WalkAccess.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class TDeepRules {
public:
    static constexpr TScanMode kMode = TScanMode::Deep;
    // Sector 0 is examined too: an image that is not a volume may begin with a message.
    static constexpr uint64_t kFirstSector = 0;
    // A run that begins inside a sector, after a byte that no run may hold, is looked at only from this length on
    // (a stored message is longer; random data seldom has runs this long, so the walk passes it quickly). Runs
    // that begin at a sector start are looked at whatever their length.
    static constexpr uint32_t kMinEmbeddedRun = 128;

    uint32_t PeekBytes(uint32_t sectorSize) const { return sectorSize + kMinEmbeddedRun; }
    // True when the sector whose bytes (and kMinEmbeddedRun more) are at `bytes` certainly holds no place where
    // the walk would look for mail: its first bytes cannot begin a header block or compressed data, and no long
    // run begins in it.
    bool Rejects(const uint8_t* bytes, uint32_t sectorSize) const;
    size_t RunPrefix(std::span<const uint8_t> bytes) const { return TextPrefix(bytes); }
    // Every run that begins in the sector (at its start, or a long one after a stop byte) is searched for
    // messages, which may begin anywhere in it; so is every run that begins in the sector where such a run ends.
    // Returns the bytes up to the end of the last sector so examined (or to a cut at the cap, which the walk then
    // resumes from); 0 when nothing was looked at.
    uint32_t Examine(IWalkAccess& walk, uint64_t offset);

private:
    uint32_t ExamineFileRecord(IWalkAccess& walk, uint64_t offset);
    std::optional<std::vector<uint8_t>> FileRecordAt(IWalkAccess& walk, uint64_t offset);
    uint64_t ExamineCompressed(IWalkAccess& walk, uint64_t offset);
    // How far the walk after the examination of `From` was followed (WalkReaches).
    struct TWalkAhead {
        uint64_t From = UINT64_MAX;
        uint64_t LastAsked = 0;
        uint64_t Next = 0;                    // the walk comes to this sector (examines or passes over it)
        std::optional<uint64_t> LastText;     // the last sector before it examined as text; none after a stream
    };
    bool WalkReaches(IWalkAccess& walk, TWalkAhead& ahead, uint64_t from, uint64_t at);
    bool RunGoesInto(IWalkAccess& walk, uint64_t at);
    // The run of text from `runStart`, its record frame (if any) cut out on its own.
    void ExamineRun(IWalkAccess& walk, uint64_t runStart, uint32_t length,
                    const std::optional<TRecordFrame::TFramed>& frame);
    // A whole copy, listed where it lies, of a btrfs inline file whose stale copy a run holds: the messages the
    // walk lists from it (where each begins in the file, and its length); where the run's bytes begin in it; and
    // how many of the run's bytes it holds as they are (the bytes after them, at most kMaxStaleTail, are the first
    // of those written over the stale copy).
    struct TWholeCopy {
        struct TPlace {
            uint64_t Start;
            uint64_t Bytes;
        };
        std::vector<TPlace> Places;
        uint64_t At = 0;
        uint64_t Agreed = 0;
        // Whether a message of the run that begins at `start` and holds `bytes` is listed with one of the copy's:
        // every byte of it that the copy holds lies inside that message.
        bool Lists(uint64_t start, uint64_t bytes) const;
    };
    // The low bytes of a little-endian number, up to its first NUL: what may lie between a stale copy's last byte
    // and the first byte that ends its run.
    static constexpr uint64_t kMaxStaleTail = 7;
    // `cleanEnd`: the bytes end at a NUL, the volume's end or where a record begins, not at other stale data.
    // `listed`: messages of the run that a whole copy lists elsewhere, which are left out here.
    void Split(IWalkAccess& walk, std::span<const uint8_t> run, uint64_t runStart, uint64_t runOffset,
               bool framed = false, bool cleanEnd = true, const TWholeCopy* listed = nullptr);
    // The inline files of the volume's current trees, read on first use.
    const TBtrfsInlineIndex& BtrfsFiles(IWalkAccess& walk);
    // Whether the walk lists the inline file whose bytes begin at `at` whole where it lies; its header and bytes
    // in `copy`. Its messages, as the walk cuts them, in `found`.
    bool ListedCopy(IWalkAccess& walk, uint64_t at, std::vector<uint8_t>& copy);
    void ListMessages(IWalkAccess& walk, uint64_t at, const std::vector<uint8_t>& copy, TWholeCopy& found);
    // The whole copy of the inline file whose bytes begin at `dataAt` and are cut short after `kept` of them; of
    // the file that the run of `length` bytes at `runStart` holds part of. No places when there is none.
    TWholeCopy CopyBeginningWith(IWalkAccess& walk, uint64_t dataAt, uint64_t kept);
    TWholeCopy CopyHolding(IWalkAccess& walk, uint64_t runStart, uint64_t length);
    // The leaves on either side of a leaf (in key order) where its moved items are looked for.
    static constexpr size_t kLeafReach = 4;

    TDeepParser parser_;
    TCompressedData compressed_;
    std::vector<uint8_t> compressedCopy_;         // volume bytes of a compressed stream read in pieces (memory reused)
    std::vector<uint8_t> runCopy_;                // a run longer than the window serves in one view (memory reused)
    std::optional<TBtrfsInlineIndex> btrfsFiles_; // read when the first run is examined
};
