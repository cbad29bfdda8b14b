// Stored records: the record headers that frame a message (dbox, zip stored entry, btrfs inline extent), NTFS file
// records with their fixups undone, the cut of a framed run, compressed data (gzip, zip, zstd, btrfs leaves)
// expanded and cut, and the inline files of a btrfs volume's trees; each says nothing that lies outside its input
// and stays within its caps. A message found inside compressed data is expanded again from its path (as --export
// --from does) to the same bytes.
// Input: where the run begins (2 bytes), then the bytes (also read as a volume from where the run begins, and as a
// btrfs volume from its superblock on).
#include "engine/BtrfsInlineIndex.h"
#include "engine/CompressedData.h"
#include "engine/DeepParser.h"
#include "engine/NtfsRecord.h"
#include "engine/RecordFrame.h"
#include "tests/engine/CountingPump.h"
#include "tests/fuzz/FuzzInput.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    const size_t runAt = input.Word();
    const std::string_view rest = input.Rest();
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    const size_t split = runAt < bytes.size() ? runAt : bytes.size();
    const std::span<const uint8_t> run = bytes.subspan(split);

    if (const auto framed = TRecordFrame::Before(bytes.first(split), run))
        FUZZ_CHECK(framed->Skip <= run.size() && framed->Length > 0);
    if (TRecordFrame::DboxMessageSize(bytes))
        FUZZ_CHECK(bytes.size() >= TRecordFrame::kDboxHeaderBytes && bytes[0] == 1 && bytes[1] == 2);

    if (const size_t recordBytes = TNtfsRecord::RecordBytes(bytes)) {
        FUZZ_CHECK(recordBytes <= bytes.size() && recordBytes <= TNtfsRecord::kMaxBytes);
        std::vector<uint8_t> record(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(recordBytes));
        const std::vector<uint8_t> before = record;
        if (!TNtfsRecord::UndoFixups(record))
            FUZZ_CHECK(record == before);
        for (const TNtfsRecord::TValue& value : TNtfsRecord::ResidentData(record))
            FUZZ_CHECK(value.Offset < record.size() && value.Length <= record.size() - value.Offset);
    }

    // A framed run is one message or is cut as any other run: each message lies inside the run.
    const std::string_view text(reinterpret_cast<const char*>(run.data()), run.size());
    TCountingPump pump;
    TDeepParser().SplitFramed(text, 0, 512, pump, [&](const TEmailView& email, uint64_t start) {
        FUZZ_CHECK(start <= text.size() && text.substr(start, email.FullText.size()) == email.FullText);
    });

    // Compressed data from where the run begins, the bytes read as a volume.
    TCompressedData compressed;
    const auto read = [&](uint64_t at, uint32_t count) {
        FUZZ_CHECK(at <= bytes.size());
        return bytes.subspan(at, std::min<size_t>(count, bytes.size() - at));
    };
    struct TInsideText {
        std::string path;
        std::string text;
    };
    std::vector<TInsideText> found;
    const uint64_t taken = compressed.Examine(
        split, bytes.size(), read, pump, [&](const TEmailView& email, const TCompressedData::TInside& where) {
            FUZZ_CHECK(where.StreamOffset >= split && where.StreamOffset < bytes.size());
            FUZZ_CHECK(where.InnerOffset + email.FullText.size() <= TCompressedData::kMaxExpandedBytes);
            if (found.size() < 4)
                found.push_back({where.Path, std::string(email.FullText)});
        });
    FUZZ_CHECK(taken <= bytes.size() - split);
    TCompressedData again;
    for (const TInsideText& inside : found) {
        const auto path = TCompressedData::ParsePath(inside.path);
        FUZZ_CHECK(path.has_value());
        const auto expanded = again.ExpandedBytes(*path, inside.text.size(), bytes.size(), read);
        // btrfs leaves' inline extents are expanded to their stated length; zlib streams there may go on past it.
        if (expanded && path->Kind != "ZLIB")
            FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(expanded->data()), expanded->size()) ==
                       inside.text);
    }
    // The bytes as a btrfs volume from its superblock (64 KiB in) on: every file the index finds lies in it.
    std::vector<uint8_t> volume(0x10000, 0);
    volume.insert(volume.end(), bytes.begin(), bytes.end());
    TBtrfsInlineIndex files;
    files.Build(
        volume.size(),
        [&](uint64_t at, uint32_t count) {
            FUZZ_CHECK(at <= volume.size());
            return std::span<const uint8_t>(volume).subspan(at, std::min<size_t>(count, volume.size() - at));
        },
        pump);
    FUZZ_CHECK(files.Files() <= TBtrfsInlineIndex::kMaxFiles);
    const auto inside = [&](const std::vector<uint64_t>& found) {
        for (const uint64_t at : found)
            FUZZ_CHECK(at >= TBtrfsInlineIndex::kExtentHeaderBytes && at < volume.size());
    };
    if (bytes.size() >= TBtrfsInlineIndex::kExtentHeaderBytes + TBtrfsInlineIndex::kKeyBytes) {
        inside(files.Beginning(bytes.first(TBtrfsInlineIndex::kExtentHeaderBytes),
                               bytes.subspan(TBtrfsInlineIndex::kExtentHeaderBytes)));
        inside(files.Ending(bytes));
    }
    for (uint64_t at = 0x10000; at < volume.size(); at += 1024)
        inside(files.Near(at, 4));

    // Any text as a path: refused, or expanded within the input's bounds.
    if (const auto path = TCompressedData::ParsePath(text.substr(0, 40)))
        again.ExpandedBytes(*path, 64, bytes.size(), read);
    return 0;
}
