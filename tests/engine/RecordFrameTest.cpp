// The binary headers before a message's bytes that say where they begin and end (dbox, zip stored entry, btrfs
// inline extent), the inline files that a btrfs volume's trees hold, and NTFS file records with their fixups undone.
#include "engine/BtrfsInlineIndex.h"
#include "engine/NtfsRecord.h"
#include "engine/RecordFrame.h"
#include "tests/engine/BtrfsVolume.h"
#include "tests/engine/CountingPump.h"
#include "tests/engine/NtfsRecordFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Le(uint64_t value, size_t bytes) {
    std::string out;
    for (size_t k = 0; k < bytes; ++k)
        out += static_cast<char>(value >> (8 * k) & 0xFF);
    return out;
}

const std::string kMessage = "From: a@example.org\nTo: b@example.org\nSubject: hi\n\nbody\n";

// The frame found where the run begins at `runAt` in `stored`.
std::optional<TRecordFrame::TFramed> FrameIn(const std::string& stored, size_t runAt) {
    const std::vector<uint8_t> bytes = Bytes(stored);
    return TRecordFrame::Before(std::span(bytes).first(runAt), std::span(bytes).subspan(runAt));
}

std::string DboxHeader(uint64_t size) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(size));
    return std::string("\x01\x02N          ", 13) + hex + "\n";
}

std::string ZipHeader(uint16_t method, uint16_t flags, uint32_t size, const std::string& name,
                      const std::string& extra = "") {
    return "PK\x03\x04" + Le(20, 2) + Le(flags, 2) + Le(method, 2) + Le(0x5A2B, 2) + Le(0x5A2B, 2) + Le(0xDEADBEEF, 4) +
           Le(size, 4) + Le(size, 4) + Le(name.size(), 2) + Le(extra.size(), 2) + name + extra;
}

TEST(RecordFrame, DboxRecordGivesTheMessagesBytesAndLeavesOutItsMetadata) {
    const std::string header = DboxHeader(kMessage.size());
    ASSERT_EQ(header.size(), TRecordFrame::kDboxHeaderBytes);
    const std::string stored = "2 M1e C6b1e1cc0\n" + header + kMessage + "\n\x01\x03\nR6b1e1cc0\nV5a\n\n";
    const auto framed = FrameIn(stored, 16 + 2); // the run begins at the header's "N"
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->Skip, TRecordFrame::kDboxHeaderBytes - 2);
    EXPECT_EQ(framed->Length, kMessage.size());
    EXPECT_EQ(TRecordFrame::DboxMessageSize(Bytes(header)), kMessage.size());
    // Not a header: a size digit that is not hex, no line feed at its end, no magic byte before the run.
    for (const auto& [at, byte] : {std::pair<size_t, char>{20, 'G'}, {29, ' '}, {1, 'x'}}) {
        std::string bad = header;
        bad[at] = byte;
        EXPECT_FALSE(TRecordFrame::DboxMessageSize(Bytes(bad))) << at;
        EXPECT_FALSE(FrameIn(bad + kMessage, 2)) << at;
    }
}

TEST(RecordFrame, ZipStoredEntryGivesItsBytesWhereverInItsNameTheRunBegins) {
    const std::string name = "msg0001.eml";
    const std::string stored = std::string(40, '\0') + ZipHeader(0, 0, kMessage.size(), name) + kMessage +
                               ZipHeader(0, 0, 10, "next.eml") + "0123456789";
    const size_t nameAt = 40 + 30;
    for (size_t runAt : {nameAt, nameAt + 3, nameAt + name.size()}) {
        const auto framed = FrameIn(stored, runAt);
        ASSERT_TRUE(framed) << runAt;
        EXPECT_EQ(framed->Skip, nameAt + name.size() - runAt);
        EXPECT_EQ(framed->Length, kMessage.size());
    }
    // Sizes left for a data descriptor: up to the run's end. A deflated entry is no plain frame.
    const auto described = FrameIn(std::string(8, '\0') + ZipHeader(0, 8, 0, name) + kMessage, 8 + 30);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->Length, UINT64_MAX);
    EXPECT_FALSE(FrameIn(std::string(8, '\0') + ZipHeader(8, 0, kMessage.size(), name) + kMessage, 8 + 30));
    // A header whose bytes would begin before the run (the run began past them) frames nothing.
    EXPECT_FALSE(FrameIn(stored, nameAt + name.size() + 5));
}

TEST(RecordFrame, BtrfsInlineExtentGivesTheFilesLength) {
    const std::string item = Le(7, 8) + Le(kMessage.size(), 8) + std::string(5, '\0');
    const auto framed = FrameIn(std::string(30, '\x11') + item + kMessage + "\x80\x81metadata", 30 + 21);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->Skip, 0u);
    EXPECT_EQ(framed->Length, kMessage.size());
    // Compressed, encrypted, generation 0 or a length past an inline file: none.
    for (const std::string& bad :
         {Le(7, 8) + Le(kMessage.size(), 8) + std::string("\x03\0\0\0\0", 5),
          Le(7, 8) + Le(kMessage.size(), 8) + std::string("\0\x01\0\0\0", 5),
          Le(0, 8) + Le(kMessage.size(), 8) + std::string(5, '\0'), Le(7, 8) + Le(5000, 8) + std::string(5, '\0')})
        EXPECT_FALSE(FrameIn(bad + kMessage, 21));
}

// The index finds each inline file of the trees by its header and first bytes, and by its last bytes; what is not
// the volume's (another volume id, a node at another address, a chunk striped over devices, no superblock) is not
// read, and files too short to look up or not kept as they are (compressed) are not listed.
TEST(BtrfsInlineIndex, ListsTheInlineFilesOfTheVolumesTrees) {
    using namespace btrfstest;
    std::string body;
    while (body.size() < 600)
        body += "Line of the body " + std::to_string(body.size()) + "\n";
    const std::vector<std::string> files = {kMessage + body, "too short",
                                            "Subject: second\n\n" + body + body + "Regards,\nAnn\n"};
    const auto index = [](const std::vector<uint8_t>& volume) {
        TBtrfsInlineIndex built;
        TCountingPump pump;
        built.Build(
            volume.size(),
            [&](uint64_t at, uint32_t count) {
                return std::span(volume).subspan(at, std::min<uint64_t>(count, volume.size() - at));
            },
            pump);
        return built;
    };
    std::vector<uint64_t> at;
    const std::vector<uint8_t> volume = MakeVolume(0x80000, files, &at);
    const TBtrfsInlineIndex whole = index(volume);
    EXPECT_EQ(whole.Files(), 2u);
    EXPECT_EQ(whole.NodeBytes(), kNodeBytes);
    for (size_t k : {size_t{0}, size_t{2}}) {
        const std::vector<uint8_t> bytes = Bytes(files[k]);
        EXPECT_EQ(whole.Beginning(Bytes(InlineHeader(files[k].size())), bytes), std::vector<uint64_t>{at[k]}) << k;
        EXPECT_EQ(whole.Ending(bytes), std::vector<uint64_t>{at[k]}) << k;
        // Another generation or length in the header, other first bytes: not this file.
        EXPECT_TRUE(whole.Beginning(Bytes(InlineHeader(files[k].size(), 8)), bytes).empty()) << k;
        EXPECT_TRUE(whole.Beginning(Bytes(InlineHeader(files[k].size() + 1)), bytes).empty()) << k;
        EXPECT_TRUE(whole.Beginning(Bytes(InlineHeader(files[k].size())), Bytes("x" + files[k])).empty()) << k;
    }
    EXPECT_TRUE(whole.IsNode(std::span(volume).subspan(kFileLeafAt, 101)));
    EXPECT_FALSE(whole.IsNode(std::span(volume).subspan(0x70000, 101)));

    struct {
        const char* what;
        uint64_t at;
        std::string bytes;
    } damaged[] = {
        {"no superblock magic", 0x10040, "_BHRfS_X"},
        {"a node size that is no power of two", 0x10094, std::string("\x01\x30\0\0", 4)},
        {"the file tree leaf of another volume", kFileLeafAt + 32, "other volume id!"},
        {"the file tree leaf at another address", kFileLeafAt + 48 + 1, "\x77"},
        {"the root tree leaf says level 1", kRootLeafAt + 100, "\x01"},
        {"a chunk striped over devices (RAID0)", 0x10000 + 0x32B + 17 + 24, "\x0a"},
        {"the file tree's leaf holds a compressed extent", at[0] - 5, "\x01"},
    };
    for (const auto& d : damaged) {
        std::vector<uint8_t> bad = volume;
        std::memcpy(bad.data() + d.at, d.bytes.data(), d.bytes.size());
        const TBtrfsInlineIndex built = index(bad);
        EXPECT_TRUE(built.Beginning(Bytes(InlineHeader(files[0].size())), Bytes(files[0])).empty()) << d.what;
        EXPECT_TRUE(built.Ending(Bytes(files[0])).empty()) << d.what;
    }
    // A volume shorter than its superblock's place.
    EXPECT_EQ(index(std::vector<uint8_t>(0x10800, 0)).Files(), 0u);
}

TEST(NtfsRecord, ResidentMessageReadsWholeOnceTheFixupsAreUndone) {
    std::string value;
    while (value.size() < 700)
        value += kMessage;
    const size_t valueAt = 80;
    std::vector<uint8_t> record = FileRecord(value, valueAt);
    ASSERT_NE(std::memcmp(record.data() + valueAt, value.data(), value.size()), 0); // torn as on disk
    ASSERT_EQ(TNtfsRecord::RecordBytes(record), 1024u);
    ASSERT_TRUE(TNtfsRecord::UndoFixups(record));
    const auto values = TNtfsRecord::ResidentData(record);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].Offset, valueAt);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + values[0].Offset, values[0].Length), value);
}

TEST(NtfsRecord, TornOrForeignRecordsAreLeftAlone) {
    std::vector<uint8_t> record = FileRecord(kMessage, 80);
    std::vector<uint8_t> torn = record;
    torn[1022] = 0x08; // a stride written by a later update
    EXPECT_FALSE(TNtfsRecord::UndoFixups(torn));
    EXPECT_EQ(torn[1022], 0x08);
    std::vector<uint8_t> other = record;
    other[0] = 'X';
    EXPECT_EQ(TNtfsRecord::RecordBytes(other), 0u);
    std::vector<uint8_t> oversized = record;
    oversized[6] = 9; // an update sequence array that does not fit the record
    EXPECT_EQ(TNtfsRecord::RecordBytes(oversized), 0u);
    EXPECT_EQ(TNtfsRecord::RecordBytes(std::span(record).first(100)), 0u);
}

} // namespace
