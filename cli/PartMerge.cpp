/*
 * Checks and merges the files of a split scan's parts. Check calls ReadEnds on each file, which
 * reads the header from the first line and the end record from the last line within the final 4096
 * bytes. It then compares every part with the first file given: same scan options, not another
 * volume, the range PartRangeOf gives, each part number once and none missing. Check keeps the
 * parts in number order and sums the summary. Merge uses what Check stored; MergePart rereads each
 * file and hands on the messages at or past the single walk's entry point. Every error is kept
 * through Fail.
 */
#include "cli/PartMerge.h"

#include "cli/TableWriter.h"
#include "engine/PartWalk.h"

#include <algorithm>
#include <fstream>

namespace {

// The most of a file's end read to find its last line: the end record is a short line.
constexpr std::streamoff kTailBytes = 4096;

// For example, "the part numbered 3 of 7".
std::string PartName(uint64_t part, uint64_t parts) {
    return "the part numbered " + std::to_string(part) + " of " + std::to_string(parts);
}

} // namespace

// Stores the reason and returns false, so callers can write `return Fail(...)`.
bool TPartMerge::Fail(std::string error) {
    error_ = std::move(error);
    return false;
}

bool TPartMerge::ReadEnds(const std::string& file, TPart& part) {
    part.File = file;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Fail(file + ": cannot open");
    std::string line;
    if (!std::getline(in, line))
        return Fail(file + ": empty, not a part of a scan");
    TJsonReader json;
    std::string error;
    if (!json.Parse(line) || !part.Header.Read(json, error))
        return Fail(file + ": " + (error.empty() ? "not a part of an ostrevan-scan (its first line is no part's "
                                                   "description)"
                                                 : error));
    // Only the file's end is read, so the end record is found without reading the message lines.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff from = std::max<std::streamoff>(0, size - kTailBytes);
    std::string tail(static_cast<size_t>(size - from), '\0');
    in.seekg(from);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!in)
        return Fail(file + ": cannot read");
    const std::string incomplete =
        file + ": " + PartName(part.Header.Part, part.Header.Parts) + " is incomplete: it has no end record (the part "
        "did not finish; run it again)";
    // A last line cut off mid-write has no final newline and counts as no end record.
    if (tail.empty() || tail.back() != '\n')
        return Fail(incomplete);
    tail.pop_back();
    // With the final newline dropped, the last line starts after the previous newline. With none
    // found and the tail not starting at byte 0, the last line is longer than 4096 bytes and so is
    // no end record. For example, a 10000-byte file is read from byte 5904.
    const size_t start = tail.rfind('\n');
    if (start == std::string::npos && from > 0)
        return Fail(incomplete);
    // For a file with a single line, that line is the header, which KindOfPartLine calls Other, so
    // the part is reported incomplete.
    const std::string last = start == std::string::npos ? tail : tail.substr(start + 1);
    if (!json.Parse(last) || KindOfPartLine(json) != TPartLine::End)
        return Fail(incomplete);
    if (!part.End.Read(json, error))
        return Fail(file + ": " + error);
    return true;
}

bool TPartMerge::Check(const std::vector<std::string>& files) {
    // Cleared first, so a failed Check leaves Merge with no parts.
    parts_.clear();
    if (files.empty())
        return Fail("no part given to merge");
    std::vector<TPart> read(files.size());
    // Every file is read before any is compared, so an unreadable or incomplete file is reported
    // before a mismatch.
    for (size_t k = 0; k < files.size(); ++k)
        if (!ReadEnds(files[k], read[k]))
            return false;
    const TPart& first = read.front();
    const uint64_t parts = first.Header.Parts;
    std::vector<const TPart*> byNumber(parts, nullptr);
    for (const TPart& part : read) {
        const TPartHeader& h = part.Header;
        if (!h.SameScan(first.Header))
            return Fail(part.File + ": " + PartName(h.Part, h.Parts) + " belongs to another scan (" + h.ScanDescription() +
                        ") than " + first.File + " (" + first.Header.ScanDescription() + ")");
        if (h.OtherVolume(first.Header))
            return Fail(part.File + ": " + PartName(h.Part, h.Parts) + " belongs to another volume than " + first.File +
                        " (their first and last sectors differ)");
        // The range is recomputed from the header's own numbers; any mode other than "deep" counts
        // as standard.
        const TPartRange range = PartRangeOf(h.Sectors, h.Part, h.Parts, h.Mode == "deep" ? TScanMode::Deep : TScanMode::Standard);
        if (range.First != h.FirstSector || range.End != h.EndSector)
            return Fail(part.File + ": " + PartName(h.Part, h.Parts) + " says it covers sectors " +
                        std::to_string(h.FirstSector) + " to " + std::to_string(h.EndSector) + ", not " +
                        std::to_string(range.First) + " to " + std::to_string(range.End));
        // SameScan has already made Parts equal to the first file's, and Read ensured 1 <= Part <=
        // Parts, so Part - 1 is within byNumber.
        const TPart*& slot = byNumber[h.Part - 1];
        if (slot)
            return Fail(part.File + ": " + PartName(h.Part, h.Parts) + " is given twice (also " + slot->File + ")");
        slot = &part;
    }
    std::string missing;
    uint64_t missingCount = 0;
    // At most ten numbers are named. With 12 of 20 parts missing, say 1 to 12, the message lists 1
    // to 10 followed by ", ...".
    for (uint64_t k = 0; k < parts; ++k)
        if (!byNumber[k] && ++missingCount <= 10)
            missing += (missing.empty() ? "" : ", ") + std::to_string(k + 1);
    if (missingCount > 0)
        return Fail(std::to_string(missingCount) + " of the " + std::to_string(parts) + " parts of the scan of " +
                    first.Header.Source + " missing: the one" + (missingCount > 1 ? "s numbered " : " numbered ") + missing +
                    (missingCount > 10 ? ", ..." : ""));

    summary_ = {};
    // Source comes from part 1; the sector count and size come from the first file, which SameScan
    // makes equal across parts.
    summary_.Source = byNumber.front()->Header.Source;
    summary_.Sectors = first.Header.Sectors;
    summary_.SectorSize = first.Header.SectorSize;
    summary_.Parts = parts;
    for (const TPart* part : byNumber) {
        parts_.push_back(*part);
        summary_.Unreadable += part->End.Unreadable;
        summary_.Milliseconds += part->End.Milliseconds;
        summary_.LongestMilliseconds = std::max(summary_.LongestMilliseconds, part->End.Milliseconds);
    }
    return true;
}

// Must follow a successful Check. Otherwise parts_ is empty and nothing is written.
bool TPartMerge::Merge(TMessageOutput& output, bool json) {
    // The single walk enters the first part at its first sector, and each next part where the part before met it (or
    // further on, where a run of an earlier part carried the single walk past that meeting).
    uint64_t entry = parts_.empty() ? 0 : parts_.front().Header.FirstSector;
    for (const TPart& part : parts_) {
        if (!MergePart(part, entry, output, json))
            return false;
        // Example: part 1 covers sectors 0..100 and meets at 120; part 2 then starts at 120, so
        // its messages before 120 × sector size are skipped. The max keeps the entry from moving
        // back when a later part meets earlier.
        entry = std::max(entry, part.End.Meeting);
    }
    return true;
}

bool TPartMerge::MergePart(const TPart& part, uint64_t entrySector, TMessageOutput& output, bool json) {
    std::ifstream in(part.File, std::ios::binary);
    std::string line;
    // The first getline skips the header, which Check already read.
    if (!in || !std::getline(in, line))
        return Fail(part.File + ": cannot read");
    const uint64_t sectorSize = part.Header.SectorSize;
    const uint64_t entry = entrySector * sectorSize;
    const uint64_t low = part.Header.FirstSector * sectorSize;
    // Every message must lie in [first sector, meeting) in bytes. The meeting may lie past the
    // part's end sector, where its runs carried the walk.
    const uint64_t high = part.End.Meeting * sectorSize;
    TJsonReader reader;
    TTableWriter table;
    uint64_t lineNumber = 1;
    uint64_t messages = 0;
    auto bad = [&](const std::string& what) {
        return Fail(part.File + ": line " + std::to_string(lineNumber) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!reader.Parse(line))
            return bad(reader.Error());
        const TPartLine kind = KindOfPartLine(reader);
        if (kind == TPartLine::End)
            break;
        if (kind == TPartLine::Other)
            return bad("not a line that a part writes");
        // Skipped messages count too, because the end record's count covers every message line the
        // part wrote.
        ++messages;
        const auto runOffset = reader.Number("run_offset");
        const auto sha256 = reader.String("sha256");
        // The hash must be 64 characters; the digest keeps its first 32.
        if (!runOffset || !sha256 || sha256->size() != 64)
            return bad("a message without its run_offset or sha256");
        if (*runOffset < low || *runOffset >= high)
            return bad("a message outside the part's walk");
        if (*runOffset < entry)
            continue; // the single walk was inside an earlier part's run here
        TPreparedMessage message;
        message.Digest = sha256->substr(0, 32);
        message.Listed = kind == TPartLine::Listed;
        if (message.Listed) {
            if (json) {
                // The line as the part wrote it, after its index: "{"index":N" then the rest.
                const TJsonReader::TField& index = reader.Fields().front();
                // For example, index 17 gives 9 + 2 = 11 characters of "{"index":17" to strip.
                const size_t rest = std::string("{\"index\":").size() + index.Text.size();
                if (line.compare(0, rest, "{\"index\":" + index.Text) != 0)
                    return bad("a message line that does not begin with its index");
                message.LineRest.assign(line, rest);
                message.LineRest.push_back('\n');
            } else {
                const auto offset = reader.Number("offset");
                const auto from = reader.String("from");
                const auto to = reader.String("to");
                const auto subject = reader.String("subject");
                const auto date = reader.String("date");
                if (!offset || !from || !to || !subject || !date)
                    return bad("a message without its offset, from, to, subject or date");
                TEmailView email;
                email.From = *from;
                email.To = *to;
                email.Subject = *subject;
                email.Date = *date;
                message.LineRest = table.RowAfterItem(*offset, email);
            }
        }
        output.Write(std::move(message));
    }
    // bad() separates a read error from the normal end of the file.
    if (in.bad())
        return Fail(part.File + ": cannot read");
    if (messages != part.End.Messages)
        return Fail(part.File + ": holds " + std::to_string(messages) + " messages where its end record says " +
                    std::to_string(part.End.Messages));
    return true;
}
